# SPDX-License-Identifier: MIT
# Shared by the firmware scenarios: sourced, not run. The stage
# (scripts/checks/23-remote-firmware.sh) sets FIRMWARE_BUILD (the harness and
# the firmware builds), BRIDGE (the bridge built with test paths) and
# SIMULATOR (zuzov-sim).

# The catalogue the simulated daemon holds: lists in name order, with 13 and
# 10 byte names (framing 1 pads them) and a long one.
make_catalogue() {
    local music=$1/music
    mkdir -p "$music/Alpha Morning" "$music/Beta Road Songs For A Long Drive Home" "$music/Gamma Jazz"
    for track in "Alpha Morning/01 - Ann - Dawn" "Alpha Morning/02 - Ann - Noon" \
        "Beta Road Songs For A Long Drive Home/01 - Bo - Miles" "Gamma Jazz/01 - Cy - Blue"; do
        head -c 64000 /dev/zero >"$music/$track.mp3"
    done
}

# What the firmware must report for ROUNDS rounds of its script, each reply
# as the daemon holds it: the banner, then per round NUMLIST, PLST 1-4,
# NUMTRACK 1-2 and STATUS in the script's order.
expected_report() {
    local round
    echo 'T TOLVANEX 1.2 $Revision: 1.26 $'
    for ((round = 0; round < $1; ++round)); do
        printf 'T %s\n' 3 "Alpha Morning" "Beta Road Songs For A Long Drive Home" "Gamma Jazz" \
            2 1 "S 50 0 0 0" "(null)"
    done
    echo end
}

# start_daemon DIR: zuzov-sim serving the catalogue on DIR/dozizuze, the bridge's
# settings in DIR/zerizar.ini; sets daemon_pid. Bounded: 10 s for the socket.
start_daemon() {
    local dir=$1 framing=$2 waited
    make_catalogue "$dir"
    printf 'serial_protocol_version=%s\n' "$framing" >"$dir/zerizar.ini"
    (cd "$dir" && exec "$SIMULATOR" --socket dozizuze --music music --seed 1 >sim.log 2>&1) &
    daemon_pid=$!
    for ((waited = 0; waited < 100; ++waited)); do
        grep -q 'serving on' "$dir/sim.log" 2>/dev/null && return 0
        sleep 0.1
    done
    echo "zuzov-sim did not start: $(cat "$dir/sim.log")"
    return 1
}

stop_daemon() {
    [ -n "${daemon_pid:-}" ] || return 0
    kill "$daemon_pid" 2>/dev/null || true
    wait "$daemon_pid" 2>/dev/null || true
    daemon_pid=
}

# run_firmware DIR FRAMING NOISE_PER_MILLE SEED FIRMWARE: FIRMWARE (a name in
# FIRMWARE_BUILD) against the bridge in DIR; its report in DIR/report (trailing blanks of each
# text dropped, as the guide says for padded replies), the damaged replies'
# indexes in DIR/damaged.
run_firmware() {
    local dir=$1 framing=$2 noise=$3 seed=$4 firmware=$5
    (cd "$dir" && timeout 120 "$FIRMWARE_BUILD/line_harness" -n "$noise" -s "$seed" -d damage.log \
        "$FIRMWARE_BUILD/$firmware" "$framing" "$BRIDGE" >raw-report 2>harness.log) || {
        echo "the harness failed: $(cat "$dir/harness.log")"
        return 1
    }
    grep -av '^Loaded ' "$dir/raw-report" | sed 's/ *$//' >"$dir/report"
    sort -un "$dir/damage.log" >"$dir/damaged"
}

# session_verdict DIR ASKS EVENT: the verdict on a session scenario's logs in
# DIR (raw-report, transcript.log, touched.log): the first ASKS report lines,
# "COMMAND: reply [events]", each against the bridge's answer to COMMAND read
# alone; touched commands may be lost or wrong, no other. EVENT (or "-" for
# none) must be among the events the firmware reported.
session_verdict() {
    local dir=$1 asks=$2 event=$3
    grep -av '^Loaded ' "$dir/raw-report" | tr -d '\r' >"$dir/report"
    awk -F '\t' -v asks="$asks" -v event="$event" \
        -v touched_log="$dir/touched.log" -v transcript="$dir/transcript.log" '
        BEGIN {
            while ((getline k < touched_log) > 0) touched[k] = 1
            while ((getline entry < transcript) > 0) {
                split(entry, pair, "\t")
                if (!(pair[1] in want)) want[pair[1]] = pair[2]
            }
        }
        FNR > asks { next }
        {
            k = FNR - 1
            ++reports
            at = index($0, ": ")
            command = substr($0, 1, at - 1)
            text = substr($0, at + 2)
            events = ""
            if (match(text, / \[[a-z, ]+\]$/)) {
                events = substr(text, RSTART + 2, RLENGTH - 3)
                text = substr(text, 1, RSTART - 1)
            }
            if (event != "-" && index(events, event)) ++seen
            if (k in touched) ++hit
            if (text == "(sent, no reply expected)") next
            if (!(command in want)) {
                if (k in touched) { ++lost; next }
                print "FAIL command " k " (" command ") has no answer of the bridge to compare with"
                failed = 1
                exit
            }
            if (text == want[command]) next
            if (k in touched) { ++lost; next }
            print "FAIL command " k " (" command "), untouched, reported \"" text "\"; the bridge answered \"" want[command] "\""
            failed = 1
            exit
        }
        END {
            if (failed) exit 1
            if (reports < asks) { print "FAIL " reports + 0 " report lines for " asks " commands"; exit 1 }
            if (event != "-" && !seen) { print "FAIL the firmware never reported \"" event "\""; exit 1 }
            if (event == "-" && hit < 3) { print "FAIL the noise touched only " hit + 0 " commands"; exit 1 }
            printf "%d commands, %d touched, %d of them lost or wrong, every other reply the bridge'"'"'s answer to its command\n", asks, hit, lost
        }' "$dir/report"
}

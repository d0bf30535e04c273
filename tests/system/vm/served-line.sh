# SPDX-License-Identifier: MIT
# Boot to a served line, then each framing with and without serial_port_speed:
# a session of every command, the bridge's account and scheduling, and the
# line's state read back in the guest equal to contrib/serial-line.stty.
set -u
source "$(dirname "$0")/lib.sh"

took=$(wait_for_banner 150 -f 1) || kit_fail "no banner within 150 s of the boot (framing 1, as the disk's settings say)"
kit_note "boot to a served line: ${took}s"

check_line_state() {  # $1: the speed expected, or "" for any
    local state missing
    state=$(line_state ttyS1) || kit_fail "stty -a -F /dev/ttyS1 failed: $state"
    missing=$(line_missing "$state")
    [ -z "$missing" ] || kit_fail "the line's state lacks: $(echo $missing)"
    [ -z "$1" ] || grep -qx "speed=$1" <<<"$state" || kit_fail "the line is not at $1: $(grep speed= <<<"$state")"
}

# Every command, each with the reply the simulated daemon gives.
session() {  # $1: framing
    local got
    got=$(remote -n -f "$1" NUMLIST 'PLST 1' 'NUMTRACK 1' 'TRACKINFO 1 1' 'PLAY 1 2 0' STATUS STOP \
        'PLAYFILE /no/such/file.mp3 0' RANDDISK RANDALL RANDOFF 'MODE 1' 'MODE 0' GETREV HELLO 2>&1) ||
        kit_fail "framing $1: the session failed: $got"
    local want
    want=$(printf '%s\n' 3 'Morning Coffee' 4 'Slow Steam|The Kettle Trio|245|First Light|/music/Morning Coffee/01 Slow Steam.mp3' '^P [0-9-]* 1 2 [0-9]*' \
        'zuzov-sim 1.0 (simulated player)' 'Invalid command')
    local i=0 line pattern
    while IFS= read -r pattern; do
        i=$((i + 1))
        line=$(sed -n "${i}p" <<<"$got")
        line=${line% }  # framing 1 pads some lengths with a blank
        case $pattern in
            ^*) grep -q -- "$pattern" <<<"$line" ;;
            *) [ "$line" = "$pattern" ] ;;
        esac || kit_fail "framing $1: reply $i is \"$line\", expected $pattern (whole session: $got)"
    done <<<"$want"
    [ "$(wc -l <<<"$got")" -eq "$i" ] || kit_fail "framing $1: more replies than commands asking: $got"
}

# The port's own bridge: the adapter's (ttyUSB0) may be up by now or not.
who=$(guest "ps -o user=,cls=,rtprio= -p \$(systemctl show -P MainPID tolvanex@ttyS1.service)") ||
    kit_fail "no bridge process"
[ "$(echo $who)" = "tolvanex RR 5" ] || kit_fail "the bridge runs as \"$who\", not tolvanex under RR 5"
kit_note "the bridge: $(echo $who)"

# framing, speed ("" = no serial_port_speed): the boot's settings first.
for setting in "1 115200" "0 " "1 " "0 57600"; do
    read -r framing speed <<<"$setting$"
    speed=${speed%$}
    if [ "$setting" != "1 115200" ]; then
        guest "{ ${speed:+echo serial_port_speed=$speed;} echo serial_protocol_version=$framing; } >/dos/zerizar.ini"
        drain_line
        guest "systemctl restart tolvanex@ttyS1.service" || kit_fail "restart failed"
        wait_for_banner 30 -f "$framing" >/dev/null || kit_fail "framing $framing, speed ${speed:-unset}: no banner"
    fi
    session "$framing"
    check_line_state "$speed"
    kit_note "framing $framing, speed ${speed:-unset}: every command served, the line as serial-line.stty says"
done
guest "printf 'serial_port_speed=115200\nserial_protocol_version=1\n' >/dos/zerizar.ini"
kit_pass "served at boot in ${took}s; both framings with and without a speed; the line's state as shipped"

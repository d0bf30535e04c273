# SPDX-License-Identifier: MIT
# The host's side of an emulated machine, shared by the ARMv7 board and the
# systemd machine; each of them only says how it boots (tests/system/*/machine.sh).
# A boot is one folder (KIT_DIR) holding QEMU's output, its monitor socket and
# the logs, and three ways in from the host:
#   the bridge's line (KIT_LINE, a pty) through tolvanex-remote: `remote`;
#   a root shell in the guest on a virtio serial port (KIT_CTL, a pty): `guest CMD`;
#   QEMU's monitor (KIT_MON, a socket): `monitor CMD`.
# Every wait is bounded and waits for what it is named after; a scenario
# prints one verdict line.

KIT_LIB=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${KIT_REMOTE:=$KIT_LIB/../../../build/host/remote/cli/tolvanex-remote}"

# Verdicts go to the scenario's own output, also from inside $(...) or
# >/dev/null; a failure inside $(...) ends the scenario too, not only the
# subshell.
exec {KIT_OUT}>&1
trap 'exit 1' USR1
kit_fail() {
    printf 'FAIL %s: %s\n' "${KIT_SCENARIO:-system}" "$*" >&"$KIT_OUT"
    [ "$BASHPID" = $$ ] || kill -USR1 $$
    exit 1
}
kit_pass() { printf 'PASS %s: %s\n' "${KIT_SCENARIO:-system}" "$*"; }
kit_note() { printf '     %s\n' "$*"; }

# kit_wait SECONDS COMMAND...: runs COMMAND on the host until it succeeds, at
# most SECONDS; its status is the last try's.
kit_wait() {
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -lt $end ] || return 1
        sleep 0.1
    done
}

# kit_qemu DIR DEADLINE QEMU-COMMAND...: starts the emulator in the background
# with its monitor on DIR/monitor.sock; sets KIT_DIR, KIT_MON, KIT_PID. The
# host's own limit kills it DEADLINE + 60 seconds later, should the guest's
# deadline not end it.
kit_qemu() {
    local dir=$1 deadline=$2
    shift 2
    mkdir -p "$dir"
    KIT_DIR=$dir KIT_MON=$dir/monitor.sock
    "$@" -monitor "unix:$KIT_MON,server=on,wait=off" -pidfile "$dir/qemu.pid" \
        </dev/null >"$dir/qemu.out" 2>&1 &
    KIT_PID=$!
    (
        trap 'kill "$nap"; exit' TERM
        sleep $((deadline + 60)) &
        nap=$!
        wait "$nap" && kill -KILL "$KIT_PID"
    ) </dev/null >/dev/null 2>&1 &
    KIT_WATCHDOG=$!
    KIT_HOLDS=()
    export KIT_DIR KIT_MON KIT_PID KIT_WATCHDOG
}

# kit_pty LABEL VARIABLE: the host end of the emulator's pty chardev LABEL in
# VARIABLE, raw and without echo (an echoing host end would send the guest's
# bytes straight back), and held open from now on (QEMU drops what goes to a
# pty no one holds). With KIT_DRAIN_LINE set, the line (label "line") is read
# away from the start (kit_drain_start).
kit_pty() {
    local label=$1 path=""
    _kit_pty_seen() {
        path=$(sed -n "s|.*redirected to \(/dev/pts/[0-9]*\) (label $label).*|\1|p" "$KIT_DIR/qemu.out")
        [ -n "$path" ] || { kill -0 "$KIT_PID" 2>/dev/null || return 0; false; }
    }
    kit_wait 20 _kit_pty_seen || true
    [ -n "$path" ] || kit_fail "no pty $label from QEMU: $(cat "$KIT_DIR/qemu.out")"
    stty -F "$path" raw -echo -echoctl -echoke 2>/dev/null
    local fd
    exec {fd}<>"$path"
    KIT_HOLDS+=("$fd")
    printf -v "$2" '%s' "$path"
    export "${2?}"
    [ "$label" != line ] || [ -z "${KIT_DRAIN_LINE:-}" ] || kit_drain_start
}

# kit_end: the emulator gone, by its monitor's quit or else killed; the ptys
# let go.
kit_end() {
    [ -n "${KIT_PID:-}" ] || return 0
    if kill -0 "$KIT_PID" 2>/dev/null; then
        printf 'quit\n' | timeout 10 socat - "UNIX-CONNECT:$KIT_MON" >/dev/null 2>&1 || true
        local n
        for n in $(seq 50); do kill -0 "$KIT_PID" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$KIT_PID" 2>/dev/null || true
    fi
    wait "$KIT_PID" 2>/dev/null || true
    kit_drain_stop
    kill "$KIT_WATCHDOG" 2>/dev/null || true
    wait "$KIT_WATCHDOG" 2>/dev/null || true
    local fd
    for fd in "${KIT_HOLDS[@]}" ${KIT_CTL_FD:-}; do eval "exec $fd>&-" 2>/dev/null || true; done
    KIT_HOLDS=() KIT_CTL_FD="" KIT_PID=""
}

# kit_reap WORK: after a scenario, whatever ended it: no emulator started under
# WORK left.
kit_reap() {
    local pidfile pid
    for pidfile in "$1"/*/qemu.pid; do
        [ -f "$pidfile" ] || continue
        pid=$(cat "$pidfile")
        grep -qa qemu-system "/proc/$pid/cmdline" 2>/dev/null && kill -KILL "$pid"
        rm -f "$pidfile"
    done
    return 0
}

# kit_keep_logs WORK DEST: the logs of each boot under WORK (the guest's console,
# the lines as QEMU saw them, QEMU's output) copied to DEST/BOOT/, and the end
# of each console shown.
kit_keep_logs() {
    local work=$1 dest=$2 boot name
    rm -rf "$dest"
    for boot in "$work"/*/; do
        [ -f "$boot/qemu.out" ] || continue
        name=$(basename "$boot")
        mkdir -p "$dest/$name"
        cp "$boot"/*.log "$boot/qemu.out" "$dest/$name/" 2>/dev/null || true
        echo "--- the end of $name/console.log (all logs in $dest)"
        tail -n 15 "$boot/console.log" 2>/dev/null | tr -d '\r'
    done
}

# A console on the line writes more than a pty holds: unread, it would stall
# the guest (a real UART sends on). kit_drain_start reads it away (QEMU's log
# of the line keeps it) until kit_drain_stop.
kit_drain_start() {
    cat "$KIT_LINE" >/dev/null 2>&1 &
    KIT_DRAINER=$!
    export KIT_DRAINER
}
kit_drain_stop() {
    [ -n "${KIT_DRAINER:-}" ] || return 0
    kill "$KIT_DRAINER" 2>/dev/null || true
    wait "$KIT_DRAINER" 2>/dev/null || true
    KIT_DRAINER=""
}

# guest [-t SECONDS] CMD: runs CMD in a subshell of the guest's root shell (an
# exit ends only CMD), prints its output (standard error too) and returns its
# status; a guest that does not answer
# within SECONDS (60) fails the scenario. Each command's end is a mark of its
# own: what comes before another mark (the end of a command given up on) is
# not taken for this command's output.
guest() {
    local limit=60
    if [ "$1" = -t ]; then limit=$2; shift 2; fi
    [ -n "${KIT_CTL_FD:-}" ] || exec {KIT_CTL_FD}<>"$KIT_CTL"
    local mark="@@$BASHPID.$RANDOM$RANDOM" line status="" output=()
    printf '( %s\n) </dev/null 2>&1; echo "%s $?"\n' "$*" "$mark" >&"$KIT_CTL_FD"
    local end=$((SECONDS + limit))
    while [ $SECONDS -lt $end ]; do
        IFS= read -r -t $((end - SECONDS + 1)) -u "$KIT_CTL_FD" line || continue
        line=${line%$'\r'}
        case $line in
            "$mark "*) status=${line#"$mark "}; break ;;
            @@*) output=() ;;
            *) output+=("$line") ;;
        esac
    done
    [ -n "$status" ] || kit_fail "the guest did not finish within ${limit}s: $*"
    [ ${#output[@]} -eq 0 ] || printf '%s\n' "${output[@]}"
    return "$status"
}

# guest_wait SECONDS CMD: runs CMD in the guest every 0.2 s until it succeeds,
# at most SECONDS (the loop runs in the guest); its output is dropped.
guest_wait() {
    local limit=$1
    shift
    guest -t $((limit + 10)) "n=0; until { $*; } >/dev/null 2>&1; do n=\$((n + 1)); [ \$n -lt $((limit * 5)) ] || exit 1; sleep 0.2; done"
}

# guest_until SECONDS CMD: guest_wait, and the scenario fails after SECONDS.
guest_until() { guest_wait "$@" || kit_fail "not within ${1}s: ${*:2}"; }

# monitor CMD: one command to QEMU's human monitor, its answer printed;
# "info status" after it marks the answer's end. Fails the scenario when the
# monitor does not answer; returns 1 when it answers with an error.
monitor() {
    local answer
    answer=$(printf '%s\ninfo status\n' "$1" | timeout 20 socat -t 20 - "UNIX-CONNECT:$KIT_MON" |
        tr -d '\r' | sed -e 's/\x1b\[[0-9;]*[A-Za-z]//g' -e '/VM status: /q') ||
        kit_fail "the monitor did not answer: $1"
    grep -q "VM status: " <<<"$answer" || kit_fail "the monitor did not answer: $1"
    answer=$(grep -v -e '(qemu)' -e '^QEMU .* monitor' -e 'VM status: ' -e '^$' <<<"$answer")
    [ -z "$answer" ] || printf '%s\n' "$answer"
    ! grep -q '^Error' <<<"$answer"
}

# remote [OPTION]... [COMMAND]...: tolvanex-remote on the bridge's line (or on
# KIT_REMOTE_LINE).
remote() { "$KIT_REMOTE" -d "${KIT_REMOTE_LINE:-$KIT_LINE}" "$@"; }

# drain_line: drops what waits unread on the line (frames of earlier starts):
# the remote without a banner flushes the line's input.
drain_line() { remote -n </dev/null >/dev/null 2>&1 || true; }

now_ms() { echo $(($(date +%s%N) / 1000000)); }
since_ms() { local t=$(($(now_ms) - $1)); printf '%d.%d\n' $((t / 1000)) $((t % 1000 / 100)); }

# wait_for_banner SECONDS [OPTION]...: waits until a bridge greets the remote;
# error frames of a bridge that cannot reach the daemon are waited through.
# Prints the seconds it took.
wait_for_banner() {
    local limit=$1 start out left
    start=$(now_ms)
    shift
    while :; do
        left=$((limit - ($(now_ms) - start) / 1000))
        [ $left -gt 0 ] || return 1
        if out=$(remote --banner -t "$left" "$@" </dev/null 2>&1); then
            since_ms "$start"
            return 0
        fi
        case $out in *"cannot reach the player daemon"*) continue ;; esac
        printf '%s\n' "$out" >&2
        return 1
    done
}

# line_mark / line_since MARK: what the guest has sent on the line since the
# mark (from QEMU's log of it, KIT_DIR/line.log), control bytes shown as od -c
# shows them; line_has_since MARK TEXT; line_frames_since MARK [TEXT]: how many
# lines (with TEXT) it carried.
line_mark() { stat -c %s "$KIT_DIR/line.log"; }
line_since() { tail -c +$(($1 + 1)) "$KIT_DIR/line.log" | od -An -c | tr -s ' \n' ' ' | sed 's/^ //'; }
line_has_since() { tail -c +$(($1 + 1)) "$KIT_DIR/line.log" | grep -a -q -- "$2"; }
line_frames_since() { tail -c +$(($1 + 1)) "$KIT_DIR/line.log" | tr -d '\000-\011\013-\037' | grep -a -c -- "${2:-.}" || true; }

# line_flags_expected: the terminal settings that contrib/serial-line.stty
# makes, one a line as line_state shows them: a flag as its word, "name undef"
# as name=<undef>.
line_flags_expected() {
    sed 's/#.*//' "$KIT_LIB/../../../contrib/serial-line.stty" | tr -s ' \t\n' '\n' | sed '/^$/d' |
        awk '{ w[NR] = $0 } END { for (i = 1; i <= NR; i++) if (w[i + 1] == "undef") { print w[i] "=<undef>"; i++ } else print w[i] }'
}

# line_state PORT: the guest's `stty -a` of /dev/PORT, one setting a line
# (name=value for the characters, speed=N for the speed).
line_state() {
    guest stty -a -F "/dev/$1" | sed -e 's/speed \([0-9]*\) baud/speed=\1/' -e 's/ = /=/g' |
        tr '; ' '\n\n' | sed '/^$/d'
}

# line_missing STATE: the settings of line_flags_expected that STATE
# (line_state) lacks.
line_missing() { line_flags_expected | grep -vxF -f <(printf '%s\n' "$1") || true; }

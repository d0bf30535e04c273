# SPDX-License-Identifier: MIT
# Sourced by the systemd machine's stage and its scenarios: the guest root, the
# machine's boot and end, and the three ways of talking to it from the host:
#   the bridge's line (VM_LINE, the guest's ttyS1) through tolvanex-remote,
#   a root shell in the guest on a virtio port (VM_CTL, `guest CMD`),
#   QEMU's monitor (VM_MON, a socket: `monitor CMD`).
# Every wait is bounded; a scenario prints one verdict line.

VM_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${VM_REMOTE:=$VM_LIB_DIR/../../../build/host/remote/cli/tolvanex-remote}"

# Verdicts go to the scenario's own output, also from inside $(...) or >/dev/null.
exec {VM_OUT}>&1
vm_fail() {
    printf 'FAIL %s: %s\n' "${VM_SCENARIO:-vm}" "$*" >&"$VM_OUT"
    exit 1
}
vm_pass() { printf 'PASS %s: %s\n' "${VM_SCENARIO:-vm}" "$*"; }
vm_skip() { printf 'SKIP %s: %s\n' "${VM_SCENARIO:-vm}" "$*"; }
vm_note() { printf '     %s\n' "$*"; }

# A terminal end on the host: raw, no echo (an echoing host end would send the
# guest's bytes straight back to it).
vm_raw() { stty -F "$1" raw -echo -echoctl -echoke 2>/dev/null; }

# guest [-t SECONDS] CMD: runs CMD in the guest's root shell, prints its output
# (standard error too) and returns its status; a guest that does not answer
# in time fails the scenario.
guest() {
    local limit=60
    if [ "$1" = -t ]; then limit=$2; shift 2; fi
    [ -n "${VM_CTL_FD:-}" ] || exec {VM_CTL_FD}<>"$VM_CTL"
    local mark="@@$$.$RANDOM.$SECONDS" line status=""
    printf '{ %s\n} </dev/null 2>&1; echo "%s $?"\n' "$*" "$mark" >&"$VM_CTL_FD"
    local deadline=$((SECONDS + limit))
    while [ $SECONDS -lt $deadline ]; do
        IFS= read -r -t $((deadline - SECONDS + 1)) -u "$VM_CTL_FD" line || continue
        line=${line%$'\r'}
        case $line in
            "$mark "*) status=${line#"$mark "}; break ;;
            @@*) ;;  # the end of an earlier command that was given up on
            *) printf '%s\n' "$line" ;;
        esac
    done
    [ -n "$status" ] || vm_fail "the guest did not finish within ${limit}s: $*"
    return "$status"
}

# guest_until SECONDS CMD: runs CMD in the guest every 0.2 s until it succeeds;
# fails the scenario after SECONDS. The loop runs in the guest.
guest_until() {
    local limit=$1
    shift
    guest -t $((limit + 10)) "n=0; until { $*; } >/dev/null 2>&1; do n=\$((n + 1)); [ \$n -lt $((limit * 5)) ] || exit 1; sleep 0.2; done" ||
        vm_fail "not within ${limit}s: $*"
}

# monitor CMD: one command to QEMU's human monitor (a socket), its answer
# printed; "info status" after it marks the end of the answer.
monitor() {
    local answer
    answer=$(printf '%s\ninfo status\n' "$1" | timeout 20 socat -t 20 - "UNIX-CONNECT:$VM_MON" |
        tr -d '\r' | sed -e 's/\x1b\[[0-9;]*[A-Za-z]//g' -e '/VM status: /q') ||
        vm_fail "the monitor did not answer: $1"
    grep -q "VM status: " <<<"$answer" || vm_fail "the monitor did not answer: $1"
    grep -v -e '(qemu)' -e '^QEMU .* monitor' -e 'VM status: ' -e '^$' <<<"$answer" || true
}

# remote [OPTION]... [COMMAND]...: tolvanex-remote on the bridge's line.
remote() { "$VM_REMOTE" -d "${VM_REMOTE_LINE:-$VM_LINE}" "$@"; }

# drain_line: drops what waits unread on the line (frames of earlier starts).
drain_line() { "$VM_REMOTE" -d "${VM_REMOTE_LINE:-$VM_LINE}" -n </dev/null >/dev/null 2>&1 || true; }

now_ms() { echo $(($(date +%s%N) / 1000000)); }
since_ms() { local t=$(($(now_ms) - $1)); printf '%d.%d\n' $((t / 1000)) $((t % 1000 / 100)); }

# wait_for_banner SECONDS [OPTION]...: waits until a bridge greets the remote;
# error frames of a bridge that cannot reach the daemon are waited through.
# Prints the seconds it took.
wait_for_banner() {
    local limit=$1 start out
    start=$(now_ms)
    shift
    while :; do
        local left=$((limit - ($(now_ms) - start) / 1000))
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
# mark (from QEMU's log of it), control bytes shown as \xHH.
line_mark() { stat -c %s "$VM_DIR/line.log"; }
line_since() { tail -c +$(($1 + 1)) "$VM_DIR/line.log" | od -An -c | tr -s ' \n' ' ' | sed 's/^ //'; }
line_has_since() { tail -c +$(($1 + 1)) "$VM_DIR/line.log" | grep -a -q -- "$2"; }
line_frames_since() { tail -c +$(($1 + 1)) "$VM_DIR/line.log" | tr -d '\000-\011\013-\037' | grep -a -c "${2:-.}" || true; }

# bridges [PORT]: the number of processes in the port's bridge unit (ttyS1).
bridges() { guest "wc -l </sys/fs/cgroup/system.slice/system-tolvanex.slice/tolvanex@${1:-ttyS1}.service/cgroup.procs || echo 0"; }

# served_once: one command served on a running bridge, and one bridge only.
served_once() {
    local got n
    got=$(remote -n -f 1 NUMLIST 2>&1) && [ "$got" = 3 ] || vm_fail "$1: NUMLIST not served: $got"
    n=$(bridges)
    [ "$n" = 1 ] || vm_fail "$1: $n processes in the bridge's unit"
    local failed
    failed=$(guest "systemctl --failed --plain --no-legend")
    [ -z "$failed" ] || vm_fail "$1: failed units: $failed"
}

# journal_of UNIT [SINCE-CURSOR-FILE]: the unit's journal in the guest.
journal_has() { guest "journalctl -q --no-pager -u '$1' | grep -q -- '$2'"; }

# The bridge's features that another branch brings, known by what the staged
# program says when the feature is there.
bridge_has() { grep -q -a -- "$1" "$VM_STAGED_BRIDGE"; }

# built WORD PATH...: whether the bridge's source has a feature (found by a
# word of it), so that its checks are hard once it is there.
built() {
    local word=$1
    shift
    grep -rqsF -- "$word" "${@/#/$VM_SOURCE/}"
}

# restart_bridge FRAMING: the ttyS1 bridge started again and its banner seen.
restart_bridge() {
    drain_line
    guest "systemctl restart tolvanex@ttyS1.service" || vm_fail "the bridge did not restart"
    wait_for_banner 30 -f "$1" >/dev/null || vm_fail "no banner in framing $1 after a restart"
}

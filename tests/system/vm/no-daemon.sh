# No daemon for a long time, with the daemon's unit up: nothing listening on
# its socket, then a socket nobody answers on (a hung daemon, or one whose
# socket the account may not use). Over a shortened run: how often the unit
# restarts the bridge, the journal lines and the CPU that costs, projected to
# an hour; then the daemon listens again without its unit changing state, and
# the remote must be served promptly.
set -u
source "$(dirname "$0")/lib.sh"

window=${VM_NO_DAEMON_WINDOW:-45}
cgroups="/sys/fs/cgroup/system.slice/system-tolvanex.slice /sys/fs/cgroup/init.scope /sys/fs/cgroup/system.slice/systemd-journald.service"
cpu_usec() { guest "cat $(printf '%s/cpu.stat ' $cgroups) | awk '\$1 == \"usage_usec\" { s += \$2 } END { print s }'"; }

# absent CASE PREPARE: the daemon's unit runs `sleep window; zuzov-sim` after
# PREPARE; measures the window, then how soon the listening daemon is served.
absent() {
    local name=$1 prepare=$2
    guest "mkdir -p /run/systemd/system/zuzov.service.d && printf '[Service]\nExecStartPre=%s\nExecStart=\nExecStart=/bin/sh -c \"sleep $window; exec /usr/local/bin/zuzov-sim\"\n' '$prepare' >/run/systemd/system/zuzov.service.d/absent.conf && systemctl daemon-reload"
    local cursor cpu0 restarts0 mark
    cursor=$(guest "journalctl -n 0 --show-cursor | sed -n 's/^-- cursor: //p'")
    cpu0=$(cpu_usec)
    mark=$(line_mark)
    guest "systemctl restart zuzov.service"
    # The measurement is the window itself; the daemon listens at its end.
    guest_until $((window + 30)) "test -S /tmp/dozizuze && systemctl show -P StatusText zuzov.service >/dev/null && journalctl -q -u zuzov.service --after-cursor='$cursor' | grep -q 'serving on'"
    local start took
    start=$(now_ms)
    took=$(wait_for_banner 60 -f 1) || vm_fail "$name: no banner within 60 s of the daemon listening"
    local lines cpu restarts errors
    lines=$(guest "journalctl -q --after-cursor='$cursor' | wc -l")
    cpu=$(($(cpu_usec) - cpu0))
    restarts=$(guest "journalctl -q --after-cursor='$cursor' -u tolvanex@ttyS1.service | grep -c 'Starting tolvanex@ttyS1'")
    errors=$(line_frames_since "$mark" "Couldn't connect")
    vm_note "$name, ${window}s: $restarts starts, $errors error frames, $lines journal lines, $((cpu / 1000)) ms CPU" \
        "(an hour: ~$((restarts * 3600 / window)) starts, ~$((lines * 3600 / window)) lines, ~$((cpu * 3600 / window / 1000000)) s CPU);" \
        "served ${took}s after the daemon listened"
    guest "rm -r /run/systemd/system/zuzov.service.d && systemctl daemon-reload"
    NO_DAEMON_RESTARTS=$restarts NO_DAEMON_ERRORS=$errors NO_DAEMON_SERVED=$took
}

absent "no socket" "/bin/true"
absent "a socket nobody answers on" "/bin/sh -c \"/usr/local/bin/zuzov-sim >/dev/null & sleep 2; kill -9 \$\$!\""
guest "systemctl restart zuzov.service"
wait_for_banner 30 -f 1 >/dev/null || vm_fail "no banner after the daemon's own unit came back"
served_once "at the end"
vm_pass "measured"

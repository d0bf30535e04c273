# SPDX-License-Identifier: MIT
# No daemon for a long time, with the daemon's unit up: nothing listening on
# its socket, then a socket nobody answers on (a hung daemon, or one whose
# socket the account may not use). Over a shortened run: how often the unit
# restarts the bridge, the journal lines and the CPU that costs, projected to
# an hour; then the daemon listens again without its unit changing state, and
# the remote must be served promptly.
set -u
source "$(dirname "$0")/lib.sh"

window=${VM_NO_DAEMON_WINDOW:-110}
cgroups="/sys/fs/cgroup/system.slice/system-tolvanex.slice /sys/fs/cgroup/init.scope /sys/fs/cgroup/system.slice/systemd-journald.service"
cpu_usec() { guest "cat $(printf '%s/cpu.stat ' $cgroups) | awk '\$1 == \"usage_usec\" { s += \$2 } END { print s }'"; }

# absent CASE PREPARE: the daemon's unit runs `sleep window; zuzov-sim` after
# PREPARE; measures the window, then how soon the listening daemon is served.
absent() {
    local name=$1 prepare=$2
    guest "mkdir -p /run/systemd/system/zuzov.service.d && printf '[Service]\nExecStartPre=%s\nExecStart=\nExecStart=/bin/sh -c \"sleep $window; exec /usr/local/bin/zuzov-sim\"\n' '$prepare' >/run/systemd/system/zuzov.service.d/absent.conf && systemctl daemon-reload"
    local cursor cpu0 mark
    cursor=$(guest "journalctl -n 0 --show-cursor | sed -n 's/^-- cursor: //p'")
    cpu0=$(cpu_usec)
    mark=$(line_mark)
    guest "systemctl restart zuzov.service"
    # The measurement is the window itself; the daemon listens at its end.
    guest_until $((window + 30)) "test -S /tmp/dozizuze && systemctl show -P StatusText zuzov.service >/dev/null && journalctl -q -u zuzov.service --after-cursor='$cursor' | grep -q 'serving on'"
    local took
    took=$(wait_for_banner 60 -f 1) || kit_fail "$name: no banner within 60 s of the daemon listening"
    local lines cpu errors starts
    lines=$(guest "journalctl -q --after-cursor='$cursor' | grep -v -e 'zuzov' | wc -l")
    cpu=$(($(cpu_usec) - cpu0))
    errors=$(line_frames_since "$mark" "Couldn't connect")
    # The steady period: from the start after the first failure to the last.
    starts=($(guest "journalctl -q -o short-unix --after-cursor='$cursor' -u tolvanex@ttyS1.service | awk '/Starting tolvanex@ttyS1/ { print int(\$1) }'"))
    local n=${#starts[@]} period
    [ "$n" -ge 2 ] || kit_fail "$name: the bridge was not started again after failing ($n starts)"
    if [ "$n" -ge 3 ]; then
        period=$(((starts[n - 1] - starts[1]) / (n - 2)))
    else
        period=$((starts[0] + window - starts[1]))  # at least: no third start within the window
    fi
    local per_hour=$((3600 / period))
    kit_note "$name, ${window}s: $n starts, $errors error frames, $lines journal lines, $((cpu / 1000)) ms CPU;" \
        "a start every ${period}s once failing: ~$per_hour starts, ~$((lines * per_hour / n)) journal lines," \
        "~$((cpu / n * per_hour / 1000000)) s CPU (under the emulator) an hour; served ${took}s after the daemon listened"
    [ "$period" -ge 40 ] || kit_fail "$name: the bridge is started every ${period}s"
    [ "${took%.*}" -le 10 ] || kit_fail "$name: served only ${took}s after the daemon listened"
    guest "rm -r /run/systemd/system/zuzov.service.d && systemctl daemon-reload"
}

# One bridge measured: the adapter's stopped.
guest "systemctl stop 'tolvanex@ttyUSB*.service'"
absent "no socket" "/bin/true"
# A daemon killed once it listens leaves its socket behind.
absent "a socket nobody answers on" "/bin/sh -c \"rm -f /tmp/dozizuze; /usr/local/bin/zuzov-sim >/dev/null & until test -S /tmp/dozizuze; do sleep 0.1; done; kill -9 \$\$!\""
guest "systemctl restart zuzov.service"
wait_for_banner 30 -f 1 >/dev/null || kit_fail "no banner after the daemon's own unit came back"
served_once "at the end"
kit_pass "a daemon gone for long: a start a minute or less often, served within seconds of its return"

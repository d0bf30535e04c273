#!/bin/bash
# SPDX-License-Identifier: MIT
# The daemon stopped, killed, restarted and started late, with the daemon's
# start script that deployment.md asks BusyBox integrators for (it ends the
# running bridge; init's respawn starts a fresh one): what the remote sees,
# how long until it is served again, and that nothing is left behind.
source "$(dirname "$0")/lib.sh"

board_boot daemon "$(board_shipped_line)" board.framing=0 board.deadline=120
banner 0 || kit_fail "no banner"
session 0

# expect_single WHEN: one bridge, one daemon, no zombie.
expect_single() {
    local processes
    processes=$(board_processes)
    [ "$processes" = "bridges=1 daemons=1 zombies=0" ] || kit_fail "after $1: $processes"
}

# daemon_gone WHAT HOW: the daemon goes (HOW, in the guest); the bridge stays
# and answers with the failure values it has; after the daemon's next start a
# fresh bridge serves, $served_after seconds later.
daemon_gone() {
    local seen
    guest "$2" >/dev/null
    seen=$(remote --no-banner --framing 0 NUMLIST 2>&1)
    guest /etc/init.d/zuzov start >/dev/null
    served_after=$(served_after 0 30) || kit_fail "$1: not served after the daemon's start"
    session 0
    expect_single "$1 and start"
    kit_note "$1: the remote sees NUMLIST -> '$seen'; served ${served_after}s after the start"
}

daemon_gone stopped '/etc/init.d/zuzov stop'
after_start=$served_after
# Killed: its socket stays behind; the next start takes it over.
daemon_gone killed 'kill -9 $(cat /tmp/zuzov.pid)'
after_kill=$served_after

guest /etc/init.d/zuzov restart >/dev/null
after_restart=$(served_after 0 30) || kit_fail "not served after the restart"
session 0
expect_single "restart"
kit_note "restarted: served ${after_restart}s after the restart"

# Started late: no daemon when the bridge starts.
guest '/etc/init.d/zuzov stop; killall tolvanex' >/dev/null
seen_late=$(remote --banner --framing 0 --timeout 15 GETREV 2>&1) && kit_fail "served without a daemon: $seen_late"
# At least one more respawn without the daemon: its error frame. A remote that
# ends at an error frame's CR leaves the LF to the next one, which ends there.
for _ in 1 2; do
    again=$(remote --banner --framing 0 --timeout 15 GETREV 2>&1) && kit_fail "served without a daemon: $again"
    grep -q "ERROR Couldn't connect to zuzov" <<<"$again" && break
done
grep -q "ERROR Couldn't connect to zuzov" <<<"$again" || kit_fail "no second start without the daemon: $again"
drain_line
guest /etc/init.d/zuzov start >/dev/null
after_late=$(served_after 0 30) || kit_fail "not served after the late start"
session 0
expect_single "late start"
kit_note "started late: the remote sees '$(tr '\n' ' ' <<<"$seen_late")'; served ${after_late}s after the start"
board_end
kit_pass "stopped, killed, restarted, started late; served again within ${after_start}/${after_kill}/${after_restart}/${after_late}s; one bridge, one daemon, no zombie"

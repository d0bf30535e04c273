# SPDX-License-Identifier: MIT
# The daemon stopped, killed, restarted and listening late: what the remote
# sees, how long until it is served again, and nothing left behind.
set -u
source "$(dirname "$0")/lib.sh"

served_once "at the start"

mark=$(line_mark)
guest "systemctl stop zuzov.service"
state=$(guest "systemctl is-active tolvanex@ttyS1.service; pgrep -l -x 'tolvanex|zuzov-sim'; ls /tmp/dozizuze 2>&1 >/dev/null")
grep -qx inactive <<<"$state" && ! grep -q -e tolvanex -e zuzov-sim <<<"${state#inactive}" ||
    kit_fail "the daemon stopped, still there: $state"
kit_note "stopped: the bridge stopped with it, the remote saw: \"$(line_since "$mark")\""

# daemon_back WHAT COMMAND: after COMMAND in the guest, a bridge greets the
# remote again within 30 s ($took) and serves; $seen is what the line carried.
daemon_back() {
    drain_line
    local mark
    mark=$(line_mark)
    guest "$2"
    took=$(wait_for_banner 30 -f 1) || kit_fail "the daemon $1: no banner within 30 s"
    seen=$(line_since "$mark")
    served_once "$1"
}

daemon_back "started again" "systemctl start zuzov.service"
kit_note "started again: served after ${took}s"
daemon_back killed "systemctl kill --signal=KILL zuzov.service"
kit_note "killed (the daemon's unit restarts it): served after ${took}s; the remote saw \"$seen\""
daemon_back restarted "systemctl restart zuzov.service"
kit_note "restarted: served after ${took}s"

# A daemon whose unit is up 15 s before it listens: the bridge's wait for the
# socket runs out, it reports the missing daemon and is started again.
guest "mkdir -p /run/systemd/system/zuzov.service.d && printf '[Service]\nExecStart=\nExecStart=/bin/sh -c \"sleep 15; exec /usr/local/bin/zuzov-sim\"\n' >/run/systemd/system/zuzov.service.d/late.conf && systemctl daemon-reload"
drain_line
mark=$(line_mark)
guest "systemctl restart zuzov.service"
took=$(wait_for_banner 60 -f 1) || kit_fail "the daemon listening late: no banner within 60 s"
errors=$(line_frames_since "$mark" "Couldn't connect")
[ "$errors" -ge 1 ] || kit_fail "the daemon listening late: the remote was not told it was missing"
served_once "listening late"
kit_note "listening 15 s after its unit started: served after ${took}s, after $errors connection error(s)"
guest "rm -r /run/systemd/system/zuzov.service.d && systemctl daemon-reload && systemctl restart zuzov.service"
wait_for_banner 30 -f 1 >/dev/null || kit_fail "no banner after the daemon's own unit came back"
served_once "at the end"
kit_pass "stopped, killed, restarted, late: served again each time, one bridge, no failed unit"

# SPDX-License-Identifier: MIT
# The unit's answers to a failing daemon and a held port, with the real exit
# statuses: a reply timeout (status 2) is started again at once, not after the
# minute's back-off of an unreachable daemon (status 1); a port that another
# process holds open is shared again when the bridge stops, and still set up
# when a bridge killed with SIGKILL left it exclusive; a file dated 2100 that
# `nobody` puts at the socket path does not cut the back-off short.
set -u
source "$(dirname "$0")/lib.sh"

unit=tolvanex@ttyS1.service
# Once the bridge has stopped, systemd hands the tty back to root (mode 0620):
# root without CAP_SYS_ADMIN, which alone passes an exclusive line, opens it
# unless the port is still exclusive.
as_plain_root="setpriv --bounding-set -sys_admin"
guest "systemctl stop 'tolvanex@ttyUSB*.service'"

# 1. One reply 2 s late under a 1 s limit: the daemon stopped for 2 s.
guest "mkdir -p /run/systemd/system/$unit.d && printf '[Service]\nEnvironment=TOLVANEX_REPLY_TIMEOUT_MS=1000\n' >/run/systemd/system/$unit.d/timeout.conf && systemctl daemon-reload"
restart_bridge 1
guest "kill -STOP \$(pidof zuzov-sim); (sleep 2; kill -CONT \$(pidof zuzov-sim)) &"
start=$(now_ms)
remote -n -f 1 -t 5 NUMLIST >/dev/null 2>&1 || true
took=$(wait_for_banner 40 -f 1) || vm_fail "no banner within 40 s of a reply timeout"
guest "journalctl -q -u $unit | grep -q 'status=2/'" || vm_fail "the bridge did not exit with status 2"
guest "test ! -e /run/tolvanex/ttyS1/failed" || vm_fail "a reply timeout left the back-off's file"
vm_note "a reply timeout: exit status 2, the next banner $(since_ms "$start") s after the late command"
guest "rm -r /run/systemd/system/$unit.d && systemctl daemon-reload"
restart_bridge 1

# 2. A root process holds the port. A stop leaves it shared; SIGKILL leaves it
# exclusive, and the next start sets the line up all the same.
guest "sleep 600 </dev/ttyS1 >/dev/null 2>&1 & echo \$! >/run/port-holder"
guest "systemctl stop $unit"
why=$(guest "timeout 5 $as_plain_root stty -F /dev/ttyS1 2>&1 >/dev/null || { ls -l /dev/ttyS1; false; }") ||
    vm_fail "the port stayed exclusive after the bridge was stopped: $why"
guest "systemctl start $unit"
wait_for_banner 30 -f 1 >/dev/null || vm_fail "no banner after a start beside the holder"
guest "systemctl kill -s KILL $unit"
wait_for_banner 30 -f 1 >/dev/null || vm_fail "no banner after SIGKILL, with the port held"
guest "journalctl -q -u $unit | grep -q 'Device or resource busy'" &&
    vm_fail "the line set-up met EBUSY"
guest "kill \$(cat /run/port-holder); rm /run/port-holder"
served_once "beside a held port"

# 3. No daemon for 70 s, and a file dated 2100 by nobody at the socket path
# once the first start has failed: the next start still waits its minute.
guest "mkdir -p /run/systemd/system/zuzov.service.d && printf '[Service]\nExecStart=\nExecStart=/bin/sh -c \"sleep 70; rm -f /tmp/dozizuze; exec /usr/local/bin/zuzov-sim\"\n' >/run/systemd/system/zuzov.service.d/late.conf && systemctl daemon-reload"
cursor=$(guest "journalctl -n 0 --show-cursor | sed -n 's/^-- cursor: //p'")
guest "systemctl restart zuzov.service"
guest_until 30 "test -e /run/tolvanex/ttyS1/failed"
guest "setpriv --reuid=nobody --regid=nogroup --clear-groups touch -d 2100-01-01 /tmp/dozizuze"
wait_for_banner 120 -f 1 >/dev/null || vm_fail "no banner once the daemon came"
starts=$(guest "journalctl -q --after-cursor='$cursor' -u $unit | grep -c 'Starting tolvanex@ttyS1'")
[ "$starts" -le 3 ] || vm_fail "the back-off was cut short: $starts starts in 70 s"
guest "rm -r /run/systemd/system/zuzov.service.d && systemctl daemon-reload && systemctl restart zuzov.service"
wait_for_banner 30 -f 1 >/dev/null || vm_fail "no banner after the daemon's own unit came back"
served_once "at the end"
vm_pass "status 2 restarts at once (${took} s to the banner), a held port is set up, a dated file does not end the back-off ($starts starts in 70 s)"

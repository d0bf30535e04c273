# SPDX-License-Identifier: MIT
# A USB serial adapter (QEMU's usb-serial behind xHCI: ftdi_sio, ttyUSB0)
# unplugged and plugged back while serving: the unit's device binding stops
# the bridge, the udev rule starts one on the new tty. Then again with another
# process holding the old tty at the unplug: the adapter comes back as
# ttyUSB1, and the rule gives that one its bridge.
set -u
source "$(dirname "$0")/lib.sh"
export KIT_REMOTE_LINE=$VM_USB
adapter="usb-serial,chardev=usb,id=adapter,bus=xhci.0,port=1,serial=TOLVANEX1"

# Its bridge came with the boot (by the rule); started again here, it reads
# the settings as they are now (the earlier scenarios change them).
guest_until 60 "systemctl -q is-active tolvanex@ttyUSB0.service"
drain_line
guest "systemctl restart tolvanex@ttyUSB0.service"
wait_for_banner 30 -f 1 >/dev/null ||
    kit_fail "no banner on ttyUSB0; the adapter's line: $(od -An -c "$KIT_DIR/usb.log" | tr -s ' \n' ' ' | tail -c 600)"
got=$(remote -n -f 1 NUMLIST 2>&1) && [ "$got" = 3 ] || kit_fail "ttyUSB0 not served at boot: $got"

# unplug TTY: the adapter removed; its bridge and its tty gone.
unplug() {
    monitor "device_del adapter" >/dev/null
    guest_until 20 "! test -e /dev/$1 && ! systemctl -q is-active tolvanex@$1.service"
}
unplug ttyUSB0
n=$(guest "pgrep -u tolvanex -c -x tolvanex")
[ "$n" = 1 ] || kit_fail "after the unplug, $n bridges (only ttyS1's should be left)"
drain_line
start=$(now_ms)
answer=$(monitor "device_add $adapter")
[ -z "$answer" ] || kit_fail "device_add: $answer"
took=$(wait_for_banner 30 -f 1) || kit_fail "replugged: no banner on ttyUSB0 within 30 s"
got=$(remote -n -f 1 NUMLIST 2>&1) && [ "$got" = 3 ] || kit_fail "replugged: not served: $got"
guest "systemctl -q is-active tolvanex@ttyUSB0.service" || kit_fail "replugged: no tolvanex@ttyUSB0"
kit_note "unplugged: the bridge stopped; replugged: served on ttyUSB0 ${took}s after device_add"

guest "sleep 600 </dev/ttyUSB0 >/dev/null 2>&1 & echo \$! >/run/holder"
unplug ttyUSB0
drain_line
monitor "device_add $adapter" >/dev/null
took=$(wait_for_banner 30 -f 1) || kit_fail "replugged with the old tty held: no banner within 30 s"
name=$(guest "systemctl list-units --plain --no-legend --state=active 'tolvanex@ttyUSB*' | cut -d' ' -f1")
[ "$name" = "tolvanex@ttyUSB1.service" ] || kit_fail "replugged with the old tty held: bridges $name"
guest "kill \$(cat /run/holder)"
got=$(remote -n -f 1 NUMLIST 2>&1) && [ "$got" = 3 ] || kit_fail "ttyUSB1 not served: $got"
kit_note "with the old tty held at the unplug: the adapter came back as ttyUSB1, served by $name ${took}s after device_add"
# The daemon stopped and started: the ttyS1 bridge is enabled and comes back;
# the adapter's, started by the rule alone, comes back when udev is asked again.
guest "systemctl stop zuzov.service && systemctl start zuzov.service"
guest_until 20 "systemctl -q is-active tolvanex@ttyS1.service"
guest "systemctl -q is-active tolvanex@ttyUSB1.service" && kit_fail "the adapter's bridge came back with the daemon: the docs say it does not"
drain_line
guest "udevadm trigger --action=add /dev/ttyUSB1"
took=$(wait_for_banner 30 -f 1) || kit_fail "udevadm trigger did not bring the adapter's bridge back"
kit_note "the daemon stopped and started: the adapter's bridge stays stopped; udevadm trigger --action=add: served ${took}s later"
kit_pass "unplugged and replugged: the bridge follows the adapter (udev rule, device binding)"

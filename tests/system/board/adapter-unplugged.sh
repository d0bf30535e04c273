#!/bin/bash
# SPDX-License-Identifier: MIT
# A USB serial adapter (ftdi_sio, ttyUSB0) unplugged and plugged back in while
# the bridge serves it: mdev ends the bridge of the tty that went, and init's
# respawn starts one on the tty that comes back, under the same name.
source "$(dirname "$0")/lib.sh"

board_boot adapter "$(board_shipped_line | sed 's/^ttyAMA0::/ttyUSB0::/')" board.framing=0 board.usb=1 board.deadline=90
KIT_REMOTE_LINE=$BOARD_ADAPTER
banner 0 || kit_fail "no banner on the adapter"
session 0

monitor "device_del usbadapter" || kit_fail "device_del failed"
guest_wait 10 '[ ! -e /dev/ttyUSB0 ] && [ -z "$(pidof tolvanex)" ]' || kit_fail "the bridge of the unplugged adapter still runs: $(board_processes)"
board_plug_adapter || kit_fail "device_add failed"
served=$(served_after 0 40) || kit_fail "no banner on the replugged adapter"
session 0
names=$(guest 'echo $(ls /dev | grep ttyUSB)')
[ "$names" = ttyUSB0 ] || kit_fail "the replugged adapter is $names"
processes=$(board_processes)
[ "$processes" = "bridges=1 daemons=1 zombies=0" ] || kit_fail "after the replug: $processes"

# Without mdev's rule the bridge stays on the dead tty, holding its name.
guest 'killall mdev' >/dev/null
monitor "device_del usbadapter" || kit_fail "device_del failed"
guest_wait 10 '[ ! -e /dev/ttyUSB0 ]' >/dev/null || kit_fail "the adapter did not go"
board_plug_adapter || kit_fail "device_add failed"
guest_wait 10 '[ -e /dev/ttyUSB1 ]' >/dev/null || kit_fail "no ttyUSB1: $(guest 'echo $(ls /dev | grep ttyUSB); dmesg | tail -n 12')"
stale=$(board_processes)
[ "$stale" = "bridges=1 daemons=1 zombies=0" ] || kit_fail "without mdev: $stale"
# The one bridge is the old one, on the tty that went: none serves ttyUSB1.
line=$(guest 'readlink /proc/$(pidof tolvanex)/fd/0')
[ "$line" = "/dev/ttyUSB0 (deleted)" ] || kit_fail "without mdev's rule the bridge reads $line"
board_end
kit_pass "unplugged, the bridge ended by mdev; plugged back, served on ttyUSB0 again ${served}s after device_add; without the rule the old bridge stays and the adapter comes back as ttyUSB1, unserved"

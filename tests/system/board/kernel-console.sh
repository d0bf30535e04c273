#!/bin/bash
# SPDX-License-Identifier: MIT
# The kernel's console on the bridge's port (console=ttyAMA0): what the remote
# receives while the board boots, and what reaches the line once it serves.
# The other scenarios boot with console=hvc0, as deployment.md says to keep
# the console off the port, and their remote sees nothing but frames.
source "$(dirname "$0")/lib.sh"

KIT_DRAIN_LINE=1 board_boot console "$(board_shipped_line)" board.framing=0 console=ttyAMA0 loglevel=7
# Everything the line carried up to the bridge's banner, as QEMU logged it.
kit_wait 60 line_has_since 0 'TOLVANEX 1.2' || kit_fail "no banner among the boot text"
kit_drain_stop
boot_bytes="$KIT_DIR/line.log"
kernel_lines=$(tr -d '\r' <"$boot_bytes" | grep -a -c '^\[ *[0-9]*\.[0-9]*\]' || true)
[ "$kernel_lines" -gt 20 ] || kit_fail "only $kernel_lines kernel lines on the port"
grep -aq 'zuzov-sim: ' "$boot_bytes" || kit_fail "the daemon's console output is not on the port"
# Whatever writes to /dev/console writes to the remote's line, mid-session too:
# here a kernel warning between two commands of one session.
drain_line
mkfifo "$KIT_DIR/commands"
remote --no-banner --framing 0 <"$KIT_DIR/commands" >"$KIT_DIR/seen" 2>&1 &
peer=$!
exec {commands}>"$KIT_DIR/commands"
echo NUMLIST >&"$commands"
kit_wait 10 grep -q . "$KIT_DIR/seen" || kit_fail "no reply to the first NUMLIST"
guest 'echo "<4>board: a kernel warning" >/dev/kmsg'
echo NUMLIST >&"$commands"
exec {commands}>&-
wait "$peer"
seen=$(tr '\n' ' ' <"$KIT_DIR/seen")
[ "$(head -n 1 "$KIT_DIR/seen")" = 3 ] || kit_fail "the first NUMLIST, before the warning: $seen"
[ "$seen" != "3 3 " ] || kit_fail "the kernel warning did not reach the remote"
board_end
kit_pass "the remote's line carries $kernel_lines kernel lines and the daemon's console output before the banner, and a kernel warning mid-session comes to the remote as a reply (it saw: $seen)"

#!/bin/bash
# SPDX-License-Identifier: MIT
# The kernel's console on the bridge's port (console=ttyAMA0): what the remote
# receives while the board boots, and what reaches the line once it serves.
# The other scenarios boot with console=hvc0, as deployment.md says to keep
# the console off the port, and their remote sees nothing but frames.
source "$(dirname "$0")/common.sh"

board_boot console "$(board_shipped_line)" board.framing=0 console=ttyAMA0 loglevel=7
# Everything the line carried up to the agent's start (after the bridge's).
boot_bytes="$BOARD_WORK/console/line.bytes"
timeout 3 cat <&"$board_hold" >"$boot_bytes" || true
kernel_lines=$(tr -d '\r' <"$boot_bytes" | grep -c '^\[ *[0-9]*\.[0-9]*\]' || true)
[ "$kernel_lines" -gt 20 ] || board_fail "only $kernel_lines kernel lines on the port"
grep -q 'zuzov-sim: ' "$boot_bytes" || board_fail "the daemon's console output is not on the port"
grep -aq 'TOLVANEX 1.2' "$boot_bytes" || board_fail "no banner among the boot text"
# Whatever writes to /dev/console writes to the remote's line, mid-session too:
# here the bridge's own standard error (the inittab line sends it there).
{ echo NUMLIST; sleep 2; echo NUMLIST; } | remote --no-banner --framing 0 >"$BOARD_WORK/console/seen" 2>&1 &
sleep 1
guest 'echo "<4>board: a kernel warning" >/dev/kmsg'
wait $! || true
seen=$(tr '\n' ' ' <"$BOARD_WORK/console/seen")
[ "$seen" != "3 3 " ] || board_fail "the kernel warning did not reach the remote"
board_end
echo "PASS kernel_console: the remote's line carries $kernel_lines kernel lines and the daemon's console output before the banner, and a kernel warning mid-session comes to the remote as a reply (it saw: $seen)"

#!/bin/bash
# SPDX-License-Identifier: MIT
# The inittab line as it was shipped before BusyBox's parser was taken into
# account: its '#' (inside sed's expression) starts a comment for BusyBox, so
# init runs a cut command. This run shows what that did on a board.
source "$(dirname "$0")/lib.sh"

old_line='ttyAMA0::respawn:/bin/sh -c '\''exec 2>/dev/console; stty $(sed "s/#.*//" /usr/share/tolvanex/serial-line.stty) && exec /usr/bin/tolvanex'\'
board_boot old-line "$old_line" board.framing=0
seen=$(remote --banner --framing 0 --timeout 15 GETREV 2>&1) && kit_fail "the old line served the remote"
# BusyBox's shell gets the line cut at the '#', and says so on the port.
grep -q 'unterminated quoted string' <<<"$seen" || kit_fail "not the cut line: $seen"
processes=$(board_processes)
grep -q 'bridges=0' <<<"$processes" || kit_fail "a bridge runs: $processes"
state=$(line_state ttyAMA0)
grep -qx 'speed=9600' <<<"$state" && grep -qx 'echo' <<<"$state" || kit_fail "the port was set up: $state"
board_end
kit_pass "the line before the mend starts no bridge: the remote gets the shell's 'syntax error: unterminated quoted string' in place of the banner, the port stays at 9600 with echo on"

#!/bin/bash
# SPDX-License-Identifier: MIT
# The toolkit's way into the guest, which every other scenario leans on: a
# command's status and output are its own, an exit ends only that command, and
# what a command given up on prints late is not taken for the next one's.
source "$(dirname "$0")/lib.sh"

board_boot guest-shell "$(board_shipped_line)" board.framing=0
got=$(guest 'echo out; echo err >&2; exit 3')
status=$?
[ "$status" = 3 ] && [ "$got" = $'out\nerr' ] || kit_fail "status $status, output: $got"
got=$(guest 'echo still here') && [ "$got" = "still here" ] || kit_fail "after an exit: $got"
# As a command given up on leaves the shell: its output and end mark still to come.
printf '( sleep 1; echo late\n) </dev/null 2>&1; echo "@@given.up 0"\n' >&"$KIT_CTL_FD"
got=$(guest 'echo mine') && [ "$got" = mine ] || kit_fail "after a command given up on: $got"
board_end
kit_pass "status and output (standard error too) per command, an exit kept to its command, a late output not taken for the next"

#!/bin/bash
# SPDX-License-Identifier: MIT
# Another reader on the bridge's port: the bridge holds it in exclusive mode,
# so an open by anyone but root fails, and the remote's bytes stay its own.
source "$(dirname "$0")/lib.sh"

board_boot other-reader "$(board_shipped_line)" board.framing=1
banner 1 || kit_fail "no banner"
# The port open to everyone (as a group for serial ports would make it), so
# that only the exclusive mode stands in the way.
guest chmod 0666 /dev/ttyAMA0
refused=$(guest "su -s /bin/sh nobody -c 'timeout 3 cat /dev/ttyAMA0'" 2>&1) &&
    kit_fail "a second reader opened the port: $refused"
grep -q 'resource busy' <<<"$refused" || kit_fail "not refused as busy: $refused"
session 1
board_end
kit_pass "cat of the port by nobody fails ('$(tr '\n' ' ' <<<"$refused" | sed 's/ *$//')'); the session is whole"

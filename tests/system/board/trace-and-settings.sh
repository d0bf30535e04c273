#!/bin/bash
# SPDX-License-Identifier: MIT
# The line trace switched on in the inittab line as deployment.md says, and a
# settings file that the bridge's account cannot read (the bridge started
# under the account tolvanex): the notice on the console, the fallback to
# framing 0, then the same file made readable.
source "$(dirname "$0")/lib.sh"

traced_line=$(board_shipped_line | sed 's|exec 2>/dev/console;|& export TOLVANEX_TRACE=1;|')
board_boot trace "$traced_line" board.framing=1
banner 1 || kit_fail "no banner with the trace on"
session 1
grep -Eq '^tolvanex: trace [0-9]+\.[0-9]{3} in NUMLIST\\x0a$' <(console_log) || kit_fail "no traced command"
grep -Eq '^tolvanex: trace [0-9]+\.[0-9]{3} out \\x01\\x003.\\x0d\\x0a$' <(console_log) || kit_fail "no traced frame"
traced=$(grep -c '^tolvanex: trace' <(console_log))
board_end
kit_note "trace: $traced lines on the console for the session, the session whole in framing 1"

as_account=$(board_shipped_line | sed 's|exec /usr/bin/tolvanex|exec su -s /usr/bin/tolvanex tolvanex|')
notice='tolvanex: /dos/zerizar.ini exists but cannot be read (Permission denied): framing 0'
board_boot unreadable "$as_account" board.framing=1 board.settings=unreadable
banner 0 || kit_fail "no banner in the fallback framing 0"
grep -q "^$notice" <(console_log) || kit_fail "no notice of the unreadable file"
owner=$(guest 'ps -o user,comm | grep tolvanex | grep -v grep')
grep -q '^tolvanex' <<<"$owner" || kit_fail "the bridge does not run as tolvanex: $owner"
guest 'chmod 0644 /dos/zerizar.ini && killall tolvanex' >/dev/null
served_after 1 30 >/dev/null || kit_fail "not served in framing 1 once the file is readable"
session 1
[ "$(grep -c "^$notice" <(console_log))" = 1 ] || kit_fail "the notice again, with the file readable"
board_end
kit_pass "the trace on the console, the line's bytes unchanged; an unreadable settings file said once, framing 0 as fallback, framing 1 once readable"

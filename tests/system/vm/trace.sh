# SPDX-License-Identifier: MIT
# The line trace: off by default; a drop-in with Environment=TOLVANEX_TRACE=1
# puts each command and each frame, with times, into the journal, and nothing
# changes on the line.
set -u
source "$(dirname "$0")/lib.sh"

dropin=/etc/systemd/system/tolvanex@.service.d/trace.conf
journal_has tolvanex@ttyS1.service "tolvanex: trace" && kit_fail "trace lines without the drop-in"
guest "mkdir -p ${dropin%/*} && printf '[Service]\nEnvironment=TOLVANEX_TRACE=1\n' >$dropin && systemctl daemon-reload"
restart_bridge 1
got=$(remote -n -f 1 NUMLIST 'PLST 1' 2>&1) && [ "$got" = $'3\nMorning Coffee' ] || kit_fail "traced session: $got"
trace=$(guest "journalctl -q --no-pager -o cat -u tolvanex@ttyS1.service | grep 'tolvanex: trace'")
grep -q '^tolvanex: trace [0-9]*\.[0-9][0-9][0-9] in NUMLIST\\x0a$' <<<"$trace" || kit_fail "no trace of the command: $trace"
grep -q '^tolvanex: trace [0-9]*\.[0-9][0-9][0-9] out \\x01\\x0033\\x0d\\x0a$' <<<"$trace" || kit_fail "no trace of the frame: $trace"
guest "rm -r ${dropin%/*} && systemctl daemon-reload"
restart_bridge 1
kit_pass "traced with the drop-in: $(grep -c . <<<"$trace") lines, e.g. $(head -1 <<<"$trace"); off without it"

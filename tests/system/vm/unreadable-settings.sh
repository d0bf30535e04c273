# SPDX-License-Identifier: MIT
# A settings file the bridge's account cannot read (mode 0600, root's): the
# bridge falls back to framing 0 and says once in the journal why.
set -u
source "$(dirname "$0")/lib.sh"

notice="tolvanex: /dos/zerizar.ini exists but cannot be read (Permission denied)"
cursor=$(guest "journalctl -n 0 --show-cursor | sed -n 's/^-- cursor: //p'")
guest "chmod 0600 /dos/zerizar.ini"
restart_bridge 0
seen=$(remote -n -f 1 -t 3 NUMLIST 2>&1) && kit_fail "a remote in framing 1 was served by a bridge that cannot read its settings: $seen"
journal=$(guest "journalctl -q --no-pager -o cat -u tolvanex@ttyS1.service --after-cursor='$cursor'")
guest "chmod 0644 /dos/zerizar.ini"
restart_bridge 1
grep -qF "$notice" <<<"$journal" || kit_fail "no notice in the journal: $journal"
[ "$(grep -cF "$notice" <<<"$journal")" = 1 ] || kit_fail "the notice more than once: $journal"
guest "journalctl -q --no-pager -o cat -u tolvanex@ttyS1.service --after-cursor='$cursor' | grep -c 'cannot be read'" | grep -qx 1 ||
    kit_fail "a notice for the readable file too"
kit_pass "unreadable settings: framing 0 and \"$notice\"; readable again: framing 1, no notice"

# SPDX-License-Identifier: MIT
# Another reader of the bridge's port (cat as a non-root account) while the
# bridge serves: with the line exclusive its open fails (EBUSY) and the remote
# keeps every reply; root can still open it (stty -a in served-line).
set -u
source "$(dirname "$0")/lib.sh"

reader="setpriv --reuid=tolvanex --regid=tolvanex --clear-groups"
if built TIOCEXCL bridge; then
    out=$(guest "timeout 5 $reader cat /dev/ttyS1; echo \"status \$?\"")
    grep -q "Device or resource busy" <<<"$out" || vm_fail "a second open of the line did not fail with EBUSY: $out"
    got=$(remote -n -f 1 NUMLIST NUMLIST NUMLIST 2>&1) && [ "$(echo $got)" = "3 3 3" ] ||
        vm_fail "the remote's session beside the refused reader: $got"
    vm_pass "another reader is refused ($(grep -o 'Device or resource busy' <<<"$out")); every reply reaches the remote"
else
    guest "($reader timeout 10 cat /dev/ttyS1 >/run/stolen 2>&1 &) ; sleep 1"
    got=$(remote -n -f 1 -t 2 NUMLIST NUMLIST NUMLIST NUMLIST 2>&1)
    guest_until 20 "! pgrep -x cat"
    stolen=$(guest "od -c /run/stolen | head -3")
    vm_note "without the exclusive line: the remote got \"$(echo $got)\"; the other reader took: $(echo $stolen)"
    restart_bridge 1
    vm_skip "the exclusive line (TIOCEXCL in the bridge): not built yet"
fi

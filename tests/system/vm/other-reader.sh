# SPDX-License-Identifier: MIT
# Another reader of the bridge's port (cat as a non-root account) while the
# bridge serves: with the line exclusive its open fails (EBUSY) and the remote
# keeps every reply; root can still open it (stty -a in served-line).
set -u
source "$(dirname "$0")/lib.sh"

reader="setpriv --reuid=tolvanex --regid=tolvanex --clear-groups"
out=$(guest "timeout 5 $reader cat /dev/ttyS1; echo \"status \$?\"")
grep -q "Device or resource busy" <<<"$out" || kit_fail "a second open of the line did not fail with EBUSY: $out"
got=$(remote -n -f 1 NUMLIST NUMLIST NUMLIST 2>&1) && [ "$(echo $got)" = "3 3 3" ] ||
    kit_fail "the remote's session beside the refused reader: $got"
kit_pass "another reader is refused ($(grep -o 'Device or resource busy' <<<"$out")); every reply reaches the remote"

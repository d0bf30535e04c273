# SPDX-License-Identifier: MIT
# Sourced by the systemd machine's stage and its scenarios: the toolkit
# (tests/system/lib/kit.sh: guest, guest_until, monitor, remote, drain_line,
# wait_for_banner, line_*) on the machine's boot (VM_* as vm_boot exports
# them), and the checks the machine's scenarios share. The bridge's line is
# the guest's ttyS1.

VM_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
KIT_REMOTE=${VM_REMOTE:-$VM_LIB_DIR/../../../build/host/remote/cli/tolvanex-remote}
source "$VM_LIB_DIR/../lib/kit.sh"
KIT_SCENARIO=${VM_SCENARIO:-vm}
KIT_DIR=${VM_DIR:-} KIT_LINE=${VM_LINE:-} KIT_CTL=${VM_CTL:-} KIT_MON=${VM_MON:-} KIT_PID=${VM_PID:-}

# The older names of the toolkit's verdicts.
vm_fail() { kit_fail "$@"; }
vm_pass() { kit_pass "$@"; }
vm_note() { kit_note "$@"; }

# bridges [PORT]: the number of processes in the port's bridge unit (ttyS1).
bridges() { guest "wc -l </sys/fs/cgroup/system.slice/system-tolvanex.slice/tolvanex@${1:-ttyS1}.service/cgroup.procs || echo 0"; }

# served_once WHEN: one command served on a running bridge, one bridge only,
# no failed unit.
served_once() {
    local got n failed
    got=$(remote -n -f 1 NUMLIST 2>&1) && [ "$got" = 3 ] || kit_fail "$1: NUMLIST not served: $got"
    n=$(bridges)
    [ "$n" = 1 ] || kit_fail "$1: $n processes in the bridge's unit"
    failed=$(guest "systemctl --failed --plain --no-legend")
    [ -z "$failed" ] || kit_fail "$1: failed units: $failed"
}

# journal_has UNIT TEXT: whether the unit's journal in the guest holds TEXT.
journal_has() { guest "journalctl -q --no-pager -u '$1' | grep -q -- '$2'"; }

# restart_bridge FRAMING: the ttyS1 bridge started again and its banner seen.
restart_bridge() {
    drain_line
    guest "systemctl restart tolvanex@ttyS1.service" || kit_fail "the bridge did not restart"
    wait_for_banner 30 -f "$1" >/dev/null || kit_fail "no banner in framing $1 after a restart"
}

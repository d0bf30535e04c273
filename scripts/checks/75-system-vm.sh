# SPDX-License-Identifier: MIT
# needs: debian-root
# The shipped unit on a whole systemd machine: a Debian root with the staged
# program component installed as docs/deployment.md says, booted under QEMU
# (TCG), the bridge on the guest's second serial port and a USB serial adapter;
# the host plays the remote through the line with tolvanex-remote and drives
# the guest through a root shell on a virtio port. Each scenario in
# tests/system/vm/ prints one verdict line. Two boots, their scenarios in the
# order below: the line as the docs deploy it, then the kernel's console on
# the bridge's port. Some scenarios alone (each in its boot, in that order):
#   bash scripts/checks/75-system-vm.sh served-line daemon
# The logs of every boot of a failed run are kept in build/system/vm-logs/.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
source "$ROOT/tests/system/debian_root.sh"

need_packages qemu-system-x86 e2fsprogs coreutils util-linux socat mmdebstrap
build="$ROOT/build/host"
(cd "$ROOT" && cmake --preset host >/dev/null && cmake --build --preset host -j"$JOBS" >/dev/null)
SECONDS=0
export VM_ROOT_CACHE="$ROOT/build/system/debian-root"
debian_root "$VM_ROOT_CACHE"
say "the Debian root: ${SECONDS}s"

vm_tests="$ROOT/tests/system/vm"
export VM_SIMULATOR="$build/simulator/zuzov-sim" VM_REMOTE="$build/remote/cli/tolvanex-remote"
source "$vm_tests/lib.sh"
source "$vm_tests/machine.sh"
mkdir -p "$ROOT/build/system"
work=$(mktemp -d "$ROOT/build/system/vm.XXXXXX")
cleanup() {
    local status=$?
    vm_end
    [ $status -eq 0 ] || kit_keep_logs "$work" "$ROOT/build/system/vm-logs"
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

boots=(
    "line 660 - served-line trace unreadable-settings other-reader usb-adapter daemon daemon-fails no-daemon"
    "console 180 console=ttyS1 kernel-console"
)
if [ $# -gt 0 ]; then
    for scenario in "$@"; do
        printf '%s\n' "${boots[@]}" | grep -q " $scenario\( \|$\)" || { echo "no systemd machine scenario $scenario"; exit 2; }
    done
fi

DESTDIR="$work/image" cmake --install "$build" --component program --strip --prefix /usr >/dev/null
vm_make_disk "$VM_ROOT_CACHE" "$work/image" "$work"
say "the guest's disk: ${SECONDS}s"

failed=()
# run_boot NAME DEADLINE KERNEL-ARGUMENTS|- SCENARIO...: one boot, its scenarios
# (those asked for, when some are) in order.
run_boot() {
    local name=$1 deadline=$2 append=$3 scenario chosen=()
    shift 3
    for scenario in "$@"; do
        [ -z "$WANTED" ] || [[ " $WANTED " == *" $scenario "* ]] && chosen+=("$scenario")
    done
    [ ${#chosen[@]} -gt 0 ] || return 0
    [ "$append" != - ] || append=""
    # The console on the line writes more than a pty holds: read away from the start.
    KIT_DRAIN_LINE=$([ "$name" = console ] && echo 1) vm_boot "$work/$name" "$deadline" $append
    for scenario in "${chosen[@]}"; do
        VM_SCENARIO=$scenario timeout --kill-after=5 "$deadline" bash "$vm_tests/$scenario.sh" ||
            failed+=("$name: $scenario")
        kill -0 "$KIT_PID" 2>/dev/null || { failed+=("$name: the machine ended early"); break; }
    done
    vm_end
    say "boot $name done: ${SECONDS}s"
}

WANTED="$*"
for boot in "${boots[@]}"; do
    run_boot $boot
done

if [ ${#failed[@]} -gt 0 ]; then
    printf 'failed: %s\n' "${failed[@]}"
    exit 1
fi
say "the systemd machine: every scenario passed (${SECONDS}s)"

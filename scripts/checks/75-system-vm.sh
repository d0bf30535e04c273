# SPDX-License-Identifier: MIT
# needs: debian-root
# The shipped unit on a whole systemd machine: a Debian root with the staged
# program component installed as docs/deployment.md says, booted under QEMU
# (TCG), the bridge on the guest's second serial port and a USB serial adapter;
# the host plays the remote through the line with tolvanex-remote and drives
# the guest through a root shell on a virtio port. Each scenario in
# tests/system/vm/ prints one verdict line. Two boots: the line as the docs
# deploy it, then the kernel's console on the bridge's port.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
source "$ROOT/tests/system/debian_root.sh"

need_packages qemu-system-x86 e2fsprogs coreutils util-linux socat
build="$ROOT/build/host"
(cd "$ROOT" && cmake --preset host >/dev/null && cmake --build --preset host -j"$JOBS" >/dev/null)
SECONDS=0
export VM_ROOT_CACHE="$ROOT/build/system/debian-root"
debian_root "$VM_ROOT_CACHE"
say "the Debian root: ${SECONDS}s"

vm_tests="$ROOT/tests/system/vm"
source "$vm_tests/lib.sh"
source "$vm_tests/machine.sh"
work=$(mktemp -d "$ROOT/build/system/vm.XXXXXX")
cleanup() {
    vm_end
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

DESTDIR="$work/image" cmake --install "$build" --component program --strip --prefix /usr >/dev/null
export VM_SIMULATOR="$build/simulator/zuzov-sim" VM_REMOTE="$build/remote/cli/tolvanex-remote"
export VM_FLAGS="$ROOT/contrib/serial-line.stty" VM_SOURCE="$ROOT"
vm_make_disk "$VM_ROOT_CACHE" "$work/image" "$work"
say "the guest's disk: ${SECONDS}s"

failed=()
# run_boot NAME DEADLINE KERNEL-ARGUMENTS SCENARIO...: one boot, its scenarios in order.
run_boot() {
    local name=$1 deadline=$2 append=$3 scenario
    shift 3
    export VM_DIR="$work/$name"
    vm_boot "$VM_DIR" "$deadline" $append || { failed+=("$name: no boot"); return; }
    for scenario in "$@"; do
        VM_SCENARIO=$scenario timeout --kill-after=5 "$deadline" bash "$vm_tests/$scenario.sh" ||
            failed+=("$name: $scenario")
        kill -0 "$VM_PID" 2>/dev/null || { failed+=("$name: the machine ended early"); break; }
    done
    vm_end
    say "boot $name done: ${SECONDS}s"
}

run_boot line 420 "" served-line trace unreadable-settings other-reader usb-adapter daemon no-daemon
VM_DRAIN_LINE=1 run_boot console 180 "console=ttyS1" kernel-console

if [ ${#failed[@]} -gt 0 ]; then
    printf 'failed: %s\n' "${failed[@]}"
    # The logs of each boot (guest console, both lines as QEMU saw them) kept.
    logs="$ROOT/build/system/vm-logs"
    rm -rf "$logs"
    mkdir -p "$logs"
    for boot in "$work"/*/; do
        [ -f "$boot/qemu.out" ] || continue
        mkdir -p "$logs/$(basename "$boot")"
        cp "$boot"/*.log "$boot/qemu.out" "$logs/$(basename "$boot")/"
        echo "--- the end of $(basename "$boot")/console.log (all logs in $logs)"
        tail -30 "$boot/console.log"
    done
    exit 1
fi
say "the systemd machine: every scenario passed (${SECONDS}s)"

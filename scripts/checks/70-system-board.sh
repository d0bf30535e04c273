# SPDX-License-Identifier: MIT
# The shipped files on an emulated ARMv7 board under BusyBox init: the arm
# image installed as deployment.md says, the ARM simulated daemon, the bridge
# on the board's UART (ttyAMA0) driven from the host with tolvanex-remote.
# Each scenario in tests/system/board/ boots the board, prints one verdict line
# and ends the board whatever happens. One scenario alone:
#   bash scripts/checks/70-system-board.sh daemon-comes-and-goes
# The logs of every boot of a failed run are kept in build/board-logs/.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

need_host_toolchain
need_packages qemu-system-arm qemu-user crossbuild-essential-armhf cpio gzip socat
(cd "$ROOT" && cmake --preset host >/dev/null && cmake --build --preset host --target tolvanex-remote >/dev/null)
(cd "$ROOT" && cmake --preset arm >/dev/null && cmake --build --preset arm --target tolvanex zuzov-sim >/dev/null)

scenarios=(guest-shell served-line other-reader trace-and-settings old-inittab-line daemon-comes-and-goes
    adapter-unplugged kernel-console)
[ $# -eq 0 ] || scenarios=("$@")

export BOARD_WORK="$ROOT/build/board" CACHE
source "$ROOT/tests/system/board/machine.sh"
rm -rf "$BOARD_WORK" && mkdir -p "$BOARD_WORK"
board_packages
DESTDIR="$BOARD_WORK/image" cmake --install "$ROOT/build/arm" --component program --strip --prefix /usr >/dev/null
board_root "$BOARD_WORK/image" "$ROOT/build/arm/simulator/zuzov-sim"

failed=()
SECONDS=0
for scenario in "${scenarios[@]}"; do
    [ -f "$ROOT/tests/system/board/$scenario.sh" ] || { echo "no board scenario $scenario"; exit 2; }
    timeout --kill-after=10 240 bash "$ROOT/tests/system/board/$scenario.sh" || failed+=("$scenario")
    kit_reap "$BOARD_WORK"
done
if [ ${#failed[@]} -gt 0 ]; then
    printf 'failed: %s\n' "${failed[@]}"
    kit_keep_logs "$BOARD_WORK" "$ROOT/build/board-logs"
    exit 1
fi
say "the board: every scenario passed (${SECONDS}s)"

# SPDX-License-Identifier: MIT
# The shipped files on an emulated ARMv7 board under BusyBox init: the arm
# image installed as deployment.md says, the ARM simulated daemon, the bridge
# on the board's UART (ttyAMA0) driven from the host with tolvanex-remote.
# Each scenario in tests/system/board/ boots the board, prints one verdict line
# and powers the board off (or kills it) whatever happens.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
source "$ROOT/tests/system/lib/board.sh"

need_host_toolchain
need_packages qemu-system-arm qemu-user crossbuild-essential-armhf cpio gzip
(cd "$ROOT" && cmake --preset host >/dev/null && cmake --build --preset host --target tolvanex-remote >/dev/null)
(cd "$ROOT" && cmake --preset arm >/dev/null && cmake --build --preset arm --target tolvanex zuzov-sim >/dev/null)

export BOARD_WORK="$ROOT/build/board"
rm -rf "$BOARD_WORK" && mkdir -p "$BOARD_WORK"
board_packages
DESTDIR="$BOARD_WORK/image" cmake --install "$ROOT/build/arm" --component program --strip --prefix /usr >/dev/null
board_root "$BOARD_WORK/image" "$ROOT/build/arm/simulator/zuzov-sim"

failed=0
for scenario in "$ROOT"/tests/system/board/*.sh; do
    [ "$(basename "$scenario")" = common.sh ] && continue
    timeout --kill-after=10 240 bash "$scenario" || { failed=1; echo "FAIL $(basename "$scenario" .sh)"; }
    board_reap
done
[ $failed -eq 0 ]

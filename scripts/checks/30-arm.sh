# Cross-build for the player (32-bit ARM), run the whole test suite there under
# qemu-user, then check the program's footprint budgets.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

need_packages g++-arm-linux-gnueabihf qemu-user googletest binutils
cd "$ROOT"
cmake --preset arm >/dev/null
cmake --build --preset arm -j "$JOBS"
ctest --preset arm -j "$JOBS"
"$ROOT/scripts/footprint"

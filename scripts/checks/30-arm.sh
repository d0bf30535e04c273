# Cross-build for each player target (ARMv7 hard float, ARMv5TE soft float),
# run the whole test suite of each under qemu-user on a model of the oldest CPU
# it is built for, then check both programs' footprint budgets.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

need_packages g++-arm-linux-gnueabihf g++-arm-linux-gnueabi qemu-user googletest binutils
workflow arm
workflow armv5
"$ROOT/scripts/footprint"

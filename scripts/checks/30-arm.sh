# SPDX-License-Identifier: MIT
# Cross-build for each player target (player_targets in lib.sh: ARMv7 hard
# float, ARMv5TE soft float), run the whole test suite of each under qemu-user
# on a model of the oldest CPU it is built for, then check every target's
# footprint budgets.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

# What every target needs; each target's own packages come with its preset.
need_packages qemu-user googletest binutils jq
for preset in $(player_targets); do
    # shellcheck disable=SC2046 # one word per package
    need_packages $(player_target "$preset" packages)
    workflow "$preset"
done
"$ROOT/scripts/footprint"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The player targets are one list, the configure presets that carry vendor
# "tolvanex/player-target" (player_targets in scripts/lib.sh). The ARM stage and
# the footprint are made from it; this checks the rest against it: each target
# has its toolchain file and its build, test and workflow presets, and the
# targets table of docs/deployment.md shows exactly these targets, in order.
set -euo pipefail
ROOT=${1:?the source folder}
presets=$ROOT/CMakePresets.json
source "$ROOT/scripts/lib.sh"

failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
# has KIND PRESET FILTER: whether a preset of that kind and name passes FILTER.
has() {
    jq -e --arg name "$2" ".$1[] | select(.name == \$name) | $3" "$presets" >/dev/null
}

expected_rows=()
for preset in $(player_targets); do
    toolchain=$(jq -r --arg name "$preset" \
        '.configurePresets[] | select(.name == $name) | .toolchainFile // ""' "$presets")
    toolchain=${toolchain//'${sourceDir}'/$ROOT}
    [ -n "$toolchain" ] && [ -f "$toolchain" ] || fail "$preset: no toolchain file (${toolchain:-none})"
    has buildPresets "$preset" ".configurePreset == \$name" || fail "$preset: no build preset"
    has testPresets "$preset" ".configurePreset == \$name" || fail "$preset: no test preset"
    has workflowPresets "$preset" '[.steps[] | "\(.type) \(.name)"] ==
        ["configure \($name)", "build \($name)", "test \($name)"]' ||
        fail "$preset: no workflow preset that configures, builds and tests it"
    expected_rows+=("| \`$preset\` | $(player_target "$preset" cpu) | glibc $(player_target "$preset" oldestGlibc) | \`$(player_target "$preset" loader)\` |")
done
[ ${#expected_rows[@]} -gt 0 ] || fail "no player target in $presets"

# The table's rows after its header and rule, up to the first line that is not a row.
mapfile -t table_rows < <(awk '/^## Targets$/ { in_section = 1; next }
    in_section && /^\|/ { rows++; if (rows > 2) print; next }
    in_section && rows > 0 { exit }' "$ROOT/docs/deployment.md")
if [ "$(printf '%s\n' "${table_rows[@]}")" != "$(printf '%s\n' "${expected_rows[@]}")" ]; then
    fail "the targets table of docs/deployment.md is not made from the presets; it should read:"
    printf '  %s\n' "${expected_rows[@]}"
    echo "and reads:"
    printf '  %s\n' "${table_rows[@]}"
fi
[ "$failures" -eq 0 ] && echo "player targets: $(player_targets | xargs), each with its presets, toolchain and table row"
exit $((failures > 0))

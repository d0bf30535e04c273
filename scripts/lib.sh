# SPDX-License-Identifier: MIT
# Shared by the project's scripts: sourced, not run.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=$(nproc 2>/dev/null || echo 2)
# What outlives a build folder and a clone (Debian roots, kernels, downloaded
# packages), each under a name that changes with its recipe.
CACHE=${TOLVANEX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tolvanex}

say() { printf '==> %s\n' "$*"; }

# need_packages PKG...: installs the Debian packages that are missing, and only those.
need_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    say "installing ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    if [ -z "${TOLVANEX_APT_UPDATED:-}" ]; then
        $sudo apt-get update -qq -o DPkg::Lock::Timeout=600
        export TOLVANEX_APT_UPDATED=1
    fi
    # Another stage or a second run may hold the package lock for a while.
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
        -o DPkg::Lock::Timeout=600 "${missing[@]}"
}

# The packages that building and testing on the host needs.
need_host_toolchain() {
    need_packages cmake make gcc g++ pkg-config googletest libgtest-dev clang-format socat jq libedit-dev
}

# The player targets are the configure presets in CMakePresets.json that carry
# vendor "tolvanex/player-target": what the ARM stage builds and tests, what
# the footprint checks, what the targets table of docs/deployment.md shows.
# player_targets: their preset names, one a line, in the presets' order.
player_targets() {
    need_packages jq >&2
    jq -r '.configurePresets[] | select(.vendor."tolvanex/player-target") | .name' \
        "$ROOT/CMakePresets.json"
}

# player_target PRESET FIELD: one field of a target (a list's items as words):
# cpu (the text for the docs), cpuArch (readelf -A's Tag_CPU_arch), oldestGlibc,
# loader (the program interpreter on the device), packages (Debian packages
# its build and tests need here, beside those every target needs).
player_target() {
    jq -r --arg preset "$1" --arg field "$2" '.configurePresets[] | select(.name == $preset)
        | .vendor."tolvanex/player-target"[$field] // error("no \($field) for \($preset)")
        | if type == "array" then join(" ") else . end' "$ROOT/CMakePresets.json"
}

# workflow PRESET: configures, builds and tests (as far as the workflow preset of
# that name goes) in build/PRESET; CMakePresets.json says how.
workflow() {
    (cd "$ROOT" && cmake --workflow --preset "$1")
}

# SPDX-License-Identifier: MIT
# Shared by the project's scripts: sourced, not run.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Build jobs: all the cores, unless ./scripts/test shares them out between the
# stages it runs side by side (TOLVANEX_JOBS). Tests wait more than they
# compute, so ctest runs twice as many, and at least 4.
JOBS=${TOLVANEX_JOBS:-$(nproc 2>/dev/null || echo 2)}
TEST_JOBS=$((JOBS * 2 > 4 ? JOBS * 2 : 4))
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
    say "installing ${missing[*]} (with what they need), quietly"
    local sudo="" log status=0
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    log=$(mktemp)
    {
        if [ -z "${TOLVANEX_APT_UPDATED:-}" ]; then
            $sudo apt-get update -qq -o DPkg::Lock::Timeout=600
        fi
        # Another stage or a second run may hold the package lock for a while.
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
            -o DPkg::Lock::Timeout=600 "${missing[@]}"
    } </dev/null >"$log" 2>&1 || status=$?
    export TOLVANEX_APT_UPDATED=1
    # dpkg's lines are many and say nothing when all goes well.
    [ "$status" -eq 0 ] || { tail -n 40 "$log" >&2; echo "installing ${missing[*]} failed" >&2; }
    rm -f "$log"
    return "$status"
}

# The packages that building and testing on the host needs.
need_host_toolchain() {
    need_packages cmake make gcc g++ pkg-config googletest libgtest-dev clang-format socat jq libedit-dev \
        scdoc groff-base man-db procps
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
# that name goes) in build/PRESET; CMakePresets.json says how. Step by step
# rather than with cmake --workflow, so that the build and the tests take this
# stage's share of the cores (JOBS, TEST_JOBS), not the presets' fixed number.
workflow() {
    local kind name
    while read -r kind name; do
        case $kind in
            configure) (cd "$ROOT" && cmake --preset "$name") ;;
            build) (cd "$ROOT" && cmake --build --preset "$name") ;;
            test) (cd "$ROOT" && ctest --preset "$name" -j "$TEST_JOBS") ;;
            *) echo "workflow $1: no such step kind $kind" >&2 && return 1 ;;
        esac
    done < <(jq -r --arg preset "$1" '.workflowPresets[] | select(.name == $preset) | .steps[]
        | "\(.type) \(.name)"' "$ROOT/CMakePresets.json")
}

# cmake, for the project's scripts: ./scripts/test runs stages side by side,
# and several configure and build one folder (build/host, build/arm): each
# configure, build and install of a folder holds that folder's lock, so that
# two never write it at once (a second finds the work done). A build takes
# JOBS jobs unless told otherwise.
cmake() {
    local args=("$@") folder="" preset="" building="" jobs_given="" i
    for ((i = 0; i < ${#args[@]}; i++)); do
        case ${args[i]} in
            --build | --install)
                building=${args[i]}
                [[ ${args[i + 1]:-} == -* ]] || folder=${args[i + 1]:-}
                ;;
            -B) folder=${args[i + 1]:-} ;;
            -B?*) folder=${args[i]#-B} ;;
            --preset) preset=${args[i + 1]:-} ;;
            --preset=*) preset=${args[i]#--preset=} ;;
            -j* | --parallel*) jobs_given=1 ;;
            --) break ;;
        esac
    done
    # Every preset's folder is build/<its name> (CMakePresets.json, "base").
    [ -n "$folder" ] || [ -z "$preset" ] || folder=$ROOT/build/$preset
    if [ "$building" = --build ] && [ -z "$jobs_given" ]; then
        args=("${args[@]:0:i}" --parallel "$JOBS" "${args[@]:i}")
    fi
    if [ -z "$folder" ]; then
        command cmake "${args[@]}"
        return
    fi
    local locks=${TOLVANEX_LOCKS:-$ROOT/build/.locks} name
    name=$(realpath -m "$folder")
    name=${name//\//_}
    mkdir -p "$locks"
    flock "$locks/$name.lock" cmake "${args[@]}"
}

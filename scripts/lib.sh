# Shared by the project's scripts: sourced, not run.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=$(nproc 2>/dev/null || echo 2)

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
    need_packages cmake make gcc g++ pkg-config googletest libgtest-dev clang-format socat libedit-dev
}

# workflow PRESET: configures, builds and tests (as far as the workflow preset of
# that name goes) in build/PRESET; CMakePresets.json says how.
workflow() {
    (cd "$ROOT" && cmake --workflow --preset "$1")
}

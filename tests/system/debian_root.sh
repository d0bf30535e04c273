# SPDX-License-Identifier: MIT
# Sourced by the system stages (after scripts/lib.sh): the Debian root that the
# systemd machine boots and that the packages are installed into, made once
# with mmdebstrap and kept under CACHE (outside the clone) by a name that
# changes with its recipe: the suite, the package list, the package sources
# and this file's functions. The sources are this machine's own apt ones.

DEBIAN_ROOT_SUITE=bookworm
# libedit2: what tolvanex-remote needs beside the C library, for the packages' install.
DEBIAN_ROOT_PACKAGES=(systemd systemd-sysv udev linux-image-amd64 procps libedit2)

source "$(dirname "${BASH_SOURCE[0]}")/apt_sources.sh"

# debian_root_sources: this machine's apt sources for the suite, its updates
# and its security suite.
debian_root_sources() {
    local suite
    for suite in "$DEBIAN_ROOT_SUITE" "$DEBIAN_ROOT_SUITE-updates" "$DEBIAN_ROOT_SUITE-security"; do
        host_sources "$suite"
    done
}

# debian_root DIR: DIR becomes a link to the cached root (a directory), which
# is made first unless a run before made it.
debian_root() {
    local link=$1 sources key cached
    sources=$(debian_root_sources)
    [ -n "$sources" ] || { echo "no apt source for $DEBIAN_ROOT_SUITE in /etc/apt"; return 1; }
    key=$({
        printf '%s\n' "$DEBIAN_ROOT_SUITE minbase ${DEBIAN_ROOT_PACKAGES[*]}" "$sources"
        declare -f debian_root debian_root_sources host_sources
    } | sha256sum | cut -c1-16)
    cached="$CACHE/debian-root-$key"
    mkdir -p "$CACHE"
    (
        # Another stage may be making the same root.
        flock 9
        [ -f "$cached.done" ] && exit 0
        need_packages mmdebstrap
        rm -rf "$cached" "$cached.new"
        local IFS=,
        timeout 900 mmdebstrap --quiet --variant=minbase --include="${DEBIAN_ROOT_PACKAGES[*]}" \
            "$DEBIAN_ROOT_SUITE" "$cached.new" - <<<"$sources" || { rm -rf "$cached.new"; exit 1; }
        mv "$cached.new" "$cached"
        printf '%s\n' "$sources" >"$cached.done"
    ) 9>"$cached.lock" || return 1
    mkdir -p "$(dirname "$link")"
    rm -rf "$link" "$link.packages"
    ln -s "$cached" "$link"
}

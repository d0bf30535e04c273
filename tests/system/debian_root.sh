# SPDX-License-Identifier: MIT
# Sourced by the system stages: the Debian root that the systemd machine boots
# and that the packages are installed into, made once with mmdebstrap and kept
# under the build folder. The root is remade whenever its package list changes.

# libedit2: what tolvanex-remote needs beside the C library, for the packages' install.
DEBIAN_ROOT_PACKAGES=(systemd systemd-sysv udev linux-image-amd64 procps libedit2)

# debian_root DIR: makes DIR the cached root (a directory) unless it is current.
debian_root() {
    local dir=$1 stamp="$1.packages"
    local want="bookworm minbase ${DEBIAN_ROOT_PACKAGES[*]}"
    if [ -d "$dir" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$want" ]; then
        return 0
    fi
    need_packages mmdebstrap
    rm -rf "$dir" "$stamp"
    mkdir -p "$(dirname "$dir")"
    local IFS=,
    mmdebstrap --quiet --variant=minbase --include="${DEBIAN_ROOT_PACKAGES[*]}" bookworm "$dir.new" </dev/null
    mv "$dir.new" "$dir"
    printf '%s' "$want" >"$stamp"
}

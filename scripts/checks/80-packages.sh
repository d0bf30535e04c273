# SPDX-License-Identifier: MIT
# needs: debian-root
# The Debian packages: the source package built natively for amd64 and
# cross-built for armhf and armel, each in a clean Debian 12 build root (made
# once with mmdebstrap and cached; every build runs on a copy-on-write view of
# it); the one version checked in the changelog and in what was built; lintian
# on every package (errors and warnings fail, overrides carry their reason);
# then install, enable, serve, upgrade, remove and purge in a copy of the
# system stages' Debian root (tests/system/packages/lifecycle.sh).
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
source "$ROOT/tests/system/debian_root.sh"
# Build roots, chroot and mounts need root.
[ "$(id -u)" -eq 0 ] || exec sudo --preserve-env bash "$0" "$@"

need_packages mmdebstrap lintian dpkg-dev binutils git util-linux
work="$ROOT/build/packages"
mkdir -p "$work"
SECONDS=0

version=$(sed -n 's/^project(tolvanex VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
changelog_version=$(dpkg-parsechangelog -l "$ROOT/debian/changelog" -SVersion)
[ -n "$version" ] && [ "$changelog_version" = "$version" ] || {
    echo "debian/changelog is at $changelog_version, the project at $version: add a changelog entry"
    exit 1
}
upgrade_version="$version+1"

# The build root: every architecture's build dependencies, from Debian 12's
# own archive alone (the security archive carries no armel any more, and
# multiarch needs one version of a library for all architectures). The list
# follows debian/control; dpkg-buildpackage checks it against Build-Depends.
build_root_packages=(debhelper cmake libedit-dev pkgconf scdoc crossbuild-essential-armhf crossbuild-essential-armel
    libedit-dev:armhf libedit-dev:armel pkgconf:armhf pkgconf:armel libstdc++-12-dev:armhf libstdc++-12-dev:armel)
build_root() {
    local dir=$1 want="bookworm buildd amd64,armhf,armel ${build_root_packages[*]}"
    [ -d "$dir" ] && [ "$(cat "$dir.packages" 2>/dev/null)" = "$want" ] && return 0
    say "making the build root $dir"
    rm -rf "$dir" "$dir.new" "$dir.packages"
    local IFS=,
    timeout 900 mmdebstrap --quiet --variant=buildd --architectures=amd64,armhf,armel \
        --include="${build_root_packages[*]}" bookworm "$dir.new" http://deb.debian.org/debian </dev/null
    mv "$dir.new" "$dir"
    printf '%s' "$want" >"$dir.packages"
}

# in_root ROOT VIEW SHARED COMMAND...: runs COMMAND chrooted in a copy-on-write
# view of ROOT kept in VIEW (ROOT itself is never written), with the host
# folder SHARED as /work, its own /proc, /dev/pts and an empty /tmp. Its mounts
# and every process it starts end with it (namespaces of its own).
in_root() {
    local root=$1 view=$2 shared=$3
    shift 3
    rm -rf "$view"
    mkdir -p "$view/upper" "$view/work" "$view/merged"
    local status=0
    timeout 900 unshare --mount --pid --fork --kill-child --propagation private bash -c '
        set -e
        root=$1 view=$2 shared=$3
        shift 3
        m=$view/merged
        mount -t overlay overlay -o "lowerdir=$root,upperdir=$view/upper,workdir=$view/work" "$m"
        mount -t proc proc "$m/proc"
        mount -t tmpfs tmpfs "$m/tmp"
        mount -t devpts -o newinstance,ptmxmode=0666 devpts "$m/dev/pts"
        mount --bind "$m/dev/pts/ptmx" "$m/dev/ptmx"
        mkdir -p "$m/work"
        mount --bind "$shared" "$m/work"
        exec chroot "$m" "$@"' in_root "$root" "$view" "$shared" "$@" || status=$?
    rm -rf "$view"
    return "$status"
}

# build ARCH OUT [DPKG_BUILDPACKAGE_OPTION...]: the packages of this tree (as
# git has it, uncommitted changes included) for ARCH, in OUT. Tests are the
# first stage's: here the build is nocheck.
build() {
    local arch=$1 out=$2
    shift 2
    rm -rf "$out"
    mkdir -p "$out/tolvanex"
    (cd "$ROOT" && git ls-files -z --cached --others --exclude-standard | tar -c --null -T -) |
        tar -x -C "$out/tolvanex"
    [ -z "${BUMP:-}" ] || {
        local changelog="$ROOT/debian/changelog"
        printf 'tolvanex (%s) unstable; urgency=medium\n\n  * An upgrade to try.\n\n -- %s  %s\n\n' \
            "$BUMP" "$(dpkg-parsechangelog -l "$changelog" -SMaintainer)" \
            "$(dpkg-parsechangelog -l "$changelog" -SDate)" |
            cat - "$ROOT/debian/changelog" >"$out/tolvanex/debian/changelog"
    }
    in_root "$work/build-root" "$work/view-$arch" "$out" sh -c "cd /work/tolvanex &&
        DEB_BUILD_OPTIONS='nocheck parallel=$((JOBS < 4 ? JOBS : 4))' dpkg-buildpackage -us -uc -a$arch -Pnocheck $*" \
        >"$out/build.log" 2>&1 || {
        tail -40 "$out/build.log"
        echo "the $arch build failed: $out/build.log"
        exit 1
    }
    rm -rf "$out/tolvanex"
}

build_root "$work/build-root"
say "build root ready (${SECONDS}s)"
for arch in amd64 armhf armel; do
    options=-b
    [ "$arch" = amd64 ] && options=""  # the source package too, for lintian
    build "$arch" "$work/$arch" $options
    say "built for $arch (${SECONDS}s): $(cd "$work/$arch" && ls ./*.deb | grep -vc dbgsym) packages"
done
BUMP=$upgrade_version build amd64 "$work/upgrade" -b
say "built $upgrade_version for amd64, to upgrade to (${SECONDS}s)"

# Each package of each architecture: what it is made of names the one version.
for arch in amd64 armhf armel; do
    unpacked="$work/$arch/unpacked"
    rm -rf "$unpacked"
    for deb in "$work/$arch"/*.deb; do
        [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "$deb: not version $version"; exit 1; }
        dpkg-deb -x "$deb" "$unpacked"
    done
    library=$(find "$unpacked/usr/lib" -name "libtolvanex_client.so.$version")
    readelf -d "$library" | grep -q "SONAME.*\[libtolvanex_client\.so\.${version%%.*}\]" ||
        { echo "$library: no SONAME libtolvanex_client.so.${version%%.*}"; exit 1; }
    for module in tolvanex_client tolvanex_client-static; do
        grep -qx "Version: $version" "$(find "$unpacked/usr/lib" -name "$module.pc")" ||
            { echo "$arch: $module.pc is not at $version"; exit 1; }
    done
    grep -q "PACKAGE_VERSION \"$version\"" "$(find "$unpacked/usr/lib" -name tolvanex_client-config-version.cmake)" ||
        { echo "$arch: the CMake package is not at $version"; exit 1; }
done
remote_version=$("$work/amd64/unpacked/usr/bin/tolvanex-remote" --version)
[ "$remote_version" = "tolvanex-remote $version" ] || { echo "tolvanex-remote --version: $remote_version"; exit 1; }
simulator="$work/amd64/unpacked/usr/bin/zuzov-sim"
if "$simulator" --help | grep -q -- --version; then
    [ "$("$simulator" --version)" = "zuzov-sim $version" ] ||
        { echo "zuzov-sim --version: $("$simulator" --version)"; exit 1; }
else
    say "zuzov-sim has no --version option yet: not checked"
fi
say "version $version in the changelog, the packages, the SONAME, the pkg-config and CMake packages, --version"

for changes in "$work"/amd64/*.changes "$work"/armhf/*.changes "$work"/armel/*.changes; do
    lintian --fail-on error,warning "$changes" >/dev/null 2>&1 || {
        lintian --info "$changes" || true
        echo "lintian: errors or warnings in $(basename "$changes")"
        exit 1
    }
    say "lintian $(basename "$changes"): no errors or warnings (overrides, each with its reason:" \
        "debian/*.lintian-overrides)"
done

# The Debian root the system stages boot, and on a view of it the packages' life.
debian_root "$ROOT/build/system/debian-root"
life="$work/life"
rm -rf "$life"
mkdir -p "$life/first" "$life/second"
for package in tolvanex libtolvanex-client1 libtolvanex-client-dev tolvanex-remote zuzov-sim; do
    cp "$work/amd64/${package}_${version}_amd64.deb" "$life/first/"
    cp "$work/upgrade/${package}_${upgrade_version}_amd64.deb" "$life/second/"
done
cp "$ROOT/tests/system/packages/lifecycle.sh" "$life/"
in_root "$ROOT/build/system/debian-root" "$work/view-life" "$life" \
    bash /work/lifecycle.sh "$version" "$upgrade_version" | tee "$life/verdict"
grep -q '^packages lifecycle: PASS' "$life/verdict"
say "packages: built, checked and tried in ${SECONDS}s"

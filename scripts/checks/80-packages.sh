# SPDX-License-Identifier: MIT
# needs: debian-root
# The Debian packages: the source package built natively for amd64 and
# cross-built for armhf and armel, each in a clean Debian 12 build root (made
# once with mmdebstrap and cached; every build runs on a copy-on-write view of
# it); the one version checked in the changelog and in what was built; lintian
# on every package (errors and warnings fail, overrides carry their reason);
# the amd64 build made twice, differently, to the same bytes; then install,
# enable, serve, upgrade, remove and purge in a copy of the system stages'
# Debian root (tests/system/packages/lifecycle.sh) and on that root booted
# with systemd (tests/system/packages/booted.sh).
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
source "$ROOT/tests/system/debian_root.sh"
# Build roots, chroot and mounts need root.
[ "$(id -u)" -eq 0 ] || exec sudo --preserve-env bash "$0" "$@"

need_packages mmdebstrap lintian dpkg-dev binutils git util-linux man-db diffoscope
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

check_host_sources "$work/apt-sources"

# The build root: every architecture's build dependencies, from Debian 12's
# main suite alone (the security archive carries no armel any more, and
# multiarch needs one version of a library for all architectures). The list
# follows debian/control; dpkg-buildpackage checks it against Build-Depends.
# Cached outside the clone under a name made from its whole recipe.
build_root_packages=(debhelper cmake libedit-dev pkgconf scdoc faketime crossbuild-essential-armhf crossbuild-essential-armel
    libedit-dev:armhf libedit-dev:armel pkgconf:armhf pkgconf:armel libstdc++-12-dev:armhf libstdc++-12-dev:armel)
build_root() {
    local suite=bookworm sources recipe dir
    sources=$(host_sources "$suite")
    [ -n "$sources" ] || { echo "this machine's apt sources name no $suite suite"; exit 1; }
    recipe="$suite buildd amd64,armhf,armel ${build_root_packages[*]}
$sources"
    dir="$CACHE/packages-build-root-$(printf '%s' "$recipe" | sha256sum | cut -c1-16)"
    BUILD_ROOT=$dir
    mkdir -p "$CACHE"
    exec {lock}>"$dir.lock"
    flock "$lock"
    if [ ! -d "$dir" ]; then
        say "making the build root $dir"
        rm -rf "$dir.new"
        local IFS=,
        timeout 1200 mmdebstrap --quiet --variant=buildd --architectures=amd64,armhf,armel \
            --include="${build_root_packages[*]}" "$suite" "$dir.new" - <<<"$sources"
        printf '%s\n' "$recipe" >"$dir.new/.recipe"
        mv "$dir.new" "$dir"
    fi
    exec {lock}>&-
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
# first stage's: here the build is nocheck. BUMP: a changelog entry of that
# version on top. TREE: the folder built in (under OUT). UMASK: the tree's
# modes as a checkout under that umask has them (dpkg-buildpackage sets the
# build's own umask to 0022 whatever it is given). WRAPPER: a command the
# build runs under (another clock, another zone).
build() {
    local arch=$1 out=$2 tree=${TREE:-tolvanex}
    shift 2
    rm -rf "$out"
    mkdir -p "$out/$tree"
    (cd "$ROOT" && git ls-files -z --cached --others --exclude-standard | tar -c --null -T -) |
        tar -x -C "$out/$tree"
    if [ -n "${UMASK:-}" ]; then
        find "$out/$tree" -type d -exec chmod "$(printf %o $((0777 & ~0$UMASK)))" {} +
        find "$out/$tree" -type f -perm -u+x -exec chmod "$(printf %o $((0777 & ~0$UMASK)))" {} +
        find "$out/$tree" -type f ! -perm -u+x -exec chmod "$(printf %o $((0666 & ~0$UMASK)))" {} +
    fi
    [ -z "${BUMP:-}" ] || {
        local changelog="$ROOT/debian/changelog"
        printf 'tolvanex (%s) unstable; urgency=medium\n\n  * An upgrade to try.\n\n -- %s  %s\n\n' \
            "$BUMP" "$(dpkg-parsechangelog -l "$changelog" -SMaintainer)" \
            "$(dpkg-parsechangelog -l "$changelog" -SDate)" |
            cat - "$ROOT/debian/changelog" >"$out/$tree/debian/changelog"
    }
    in_root "$BUILD_ROOT" "$work/view-$arch" "$out" sh -c "cd /work/$tree &&
        DEB_BUILD_OPTIONS='nocheck parallel=$((JOBS < 4 ? JOBS : 4))' ${WRAPPER:-} \
        dpkg-buildpackage -us -uc -a$arch -Pnocheck $*" >"$out/build.log" 2>&1 || {
        tail -40 "$out/build.log"
        echo "the $arch build failed: $out/build.log"
        exit 1
    }
    rm -rf "${out:?}/$tree"
}

build_root
say "build root ready (${SECONDS}s)"
for arch in amd64 armhf armel; do
    options=-b
    [ "$arch" = amd64 ] && options=""  # the source package too, for lintian
    build "$arch" "$work/$arch" $options
    say "built for $arch (${SECONDS}s): $(cd "$work/$arch" && ls ./*.deb | grep -vc dbgsym) packages"
done
BUMP=$upgrade_version build amd64 "$work/upgrade" -b
say "built $upgrade_version for amd64, to upgrade to (${SECONDS}s)"

# Reproducible: the amd64 packages built again in another folder, from a tree
# of other modes (umask 0002), on another clock (a year on) and in another
# time zone are the same bytes. (amd64 alone: a second cross build of each
# ARM architecture would add as much time again.)
TREE=tolvanex-built-elsewhere UMASK=0002 WRAPPER="env TZ=XYZ-14 faketime -f +397d" \
    build amd64 "$work/again" -b
differ=()
for deb in "$work"/amd64/*.deb; do
    cmp -s "$deb" "$work/again/$(basename "$deb")" || differ+=("$(basename "$deb")")
done
[ "$(cd "$work/amd64" && ls ./*.deb)" = "$(cd "$work/again" && ls ./*.deb)" ] ||
    { echo "the second build made other packages: $(cd "$work/again" && ls ./*.deb)"; exit 1; }
if [ ${#differ[@]} -gt 0 ]; then
    for deb in "${differ[@]}"; do
        diffoscope --text - "$work/amd64/$deb" "$work/again/$deb" || true
    done
    echo "not reproducible: ${differ[*]} differ between two builds (diffoscope's report above)"
    exit 1
fi
say "reproducible: the amd64 packages built twice (other folder, modes, clock and zone) are" \
    "the same bytes (${SECONDS}s)"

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
simulator_version=$("$work/amd64/unpacked/usr/bin/zuzov-sim" --version)
[ "$simulator_version" = "zuzov-sim $version" ] || { echo "zuzov-sim --version: $simulator_version"; exit 1; }
say "version $version in the changelog, the packages, the SONAME, the pkg-config and CMake packages, --version"

# What `man NAME` shows once the packages are installed: each page, found by
# its name in what the packages unpack, rendered without a warning.
manuals="$work/amd64/unpacked/usr/share/man"
for page in "8 tolvanex" "1 tolvanex-remote" "1 zuzov-sim" "3 tolvanex_client"; do
    shown=$(MANWIDTH=80 man --warnings -M "$manuals" $page 2>"$work/man.err") &&
        [ -n "$shown" ] && [ ! -s "$work/man.err" ] ||
        { echo "man $page from the packages:"; cat "$work/man.err"; exit 1; }
done
say "the manual pages in the packages: man tolvanex, tolvanex-remote, zuzov-sim, tolvanex_client"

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
say "the packages' life in a chroot: ${SECONDS}s"

# The same on a booted systemd machine (tests/system/packages/booted.sh): the
# packages on its disk, the host playing the remote on its line. The machine's
# own deployment (tests/system/vm/machine.sh) enables a port of the staged
# program; with packages to install instead there is no unit for it, and that
# one step is let fail: what the disk holds is checked below.
need_packages qemu-system-x86 e2fsprogs socat
source "$ROOT/tests/system/vm/lib.sh"
source "$ROOT/tests/system/vm/machine.sh"
booted="$work/booted"
rm -rf "$booted"
debs=/usr/local/share/tolvanex-debs
mkdir -p "$booted/image$debs"
cp -a "$life/first" "$life/second" "$booted/image$debs/"
export VM_ROOT_CACHE="$ROOT/build/system/debian-root" DEBS=$debs
export VM_SIMULATOR="$work/amd64/unpacked/usr/bin/zuzov-sim" VM_REMOTE="$work/amd64/unpacked/usr/bin/tolvanex-remote"
vm_make_disk "$VM_ROOT_CACHE" "$booted/image" "$booted" || true
on_disk=$(debugfs -R "ls $debs/second" "$booted/disk.raw" 2>/dev/null | grep -c '\.deb' || true)
[ "$on_disk" = 5 ] || { echo "the machine's disk does not hold the packages ($on_disk of 5 to upgrade to)"; exit 1; }
trap vm_end EXIT
export VM_DIR="$booted/machine"
vm_boot "$VM_DIR" 600 || { echo "the systemd machine did not boot"; exit 1; }
VM_SCENARIO=packages-booted timeout --kill-after=5 600 \
    bash "$ROOT/tests/system/packages/booted.sh" "$version" "$upgrade_version" | tee "$booted/verdict"
vm_end
grep -q '^PASS packages-booted' "$booted/verdict" || {
    echo "--- the end of the guest's console ($VM_DIR/console.log)"
    tail -30 "$VM_DIR/console.log"
    exit 1
}
say "packages: built, checked and tried in ${SECONDS}s"

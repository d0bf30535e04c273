# SPDX-License-Identifier: MIT
# The project builds warning-free outside the presets too: in every CMake build
# type with GCC (the tests as well in one of them, Release), with clang, and
# cross-built for the player given only the toolchain file, which must find
# the player's libraries alone (tolvanex-remote's libedit only where the
# target has it). The builds run side by side, a few cores each; the test
# suite itself runs in stage 10.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

need_host_toolchain
need_packages clang g++-arm-linux-gnueabihf qemu-user binutils
cd "$ROOT"
WORK=$ROOT/build/types
# A build that takes longer than this is stuck, not slow.
LIMIT=${TOLVANEX_BUILD_TYPES_LIMIT:-1500}
PROGRAMS=(daemon_client daemon_client_shared tolvanex zuzov-sim tolvanex-remote)
TOOLCHAIN=cmake/toolchains/arm-linux-gnueabihf.cmake

# name | configure arguments (besides -S/-B) | what to build (empty: everything)
builds=(
    "gcc-debug|-DCMAKE_BUILD_TYPE=Debug -DTOLVANEX_BUILD_TESTS=OFF|${PROGRAMS[*]}"
    "gcc-release|-DCMAKE_BUILD_TYPE=Release|"
    "gcc-relwithdebinfo|-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANEX_BUILD_TESTS=OFF|${PROGRAMS[*]}"
    "gcc-minsizerel|-DCMAKE_BUILD_TYPE=MinSizeRel -DTOLVANEX_BUILD_TESTS=OFF|${PROGRAMS[*]}"
    "clang-release|-DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTOLVANEX_BUILD_TESTS=OFF|${PROGRAMS[*]}"
    "cross-toolchain-only|-DCMAKE_TOOLCHAIN_FILE=$TOOLCHAIN|${PROGRAMS[*]}"
)
# The build of everything takes longest: half the cores; the rest share the others.
whole_jobs=$((JOBS / 2 > 0 ? JOBS / 2 : 1))
per_build=$(((JOBS - whole_jobs) / (${#builds[@]} - 1)))
[ "$per_build" -ge 1 ] || per_build=1

# one_build NAME ARGS TARGETS: configures and builds, output in NAME.log.
# Warnings are errors here as in the presets, except in the build given only
# the toolchain file, which is left as a user would start it.
one_build() {
    local name=$1 args=$2 targets=$3 werror=-DTOLVANEX_WARNINGS_AS_ERRORS=ON
    [[ $name == cross-* ]] && werror=""
    local dir=$WORK/$name target_args=() jobs=$whole_jobs
    rm -rf "$dir"
    # shellcheck disable=SC2206 # the words of the table's cells
    local configure=($args $werror)
    # shellcheck disable=SC2206 # one word per target
    [ -z "$targets" ] || target_args=(--target $targets) jobs=$per_build
    {
        timeout "$LIMIT" cmake -S "$ROOT" -B "$dir" "${configure[@]}" &&
            timeout "$LIMIT" cmake --build "$dir" -j "$jobs" "${target_args[@]}"
    } >"$WORK/$name.log" 2>&1
}

mkdir -p "$WORK"
say "${#builds[@]} builds side by side ($whole_jobs jobs for the whole tree, $per_build for each" \
    "other), logs in ${WORK#"$ROOT"/}/"
pids=()
for build in "${builds[@]}"; do
    IFS='|' read -r name args targets <<<"$build"
    one_build "$name" "$args" "$targets" &
    pids+=("$!")
done
failed=0
for i in "${!builds[@]}"; do
    name=${builds[i]%%|*}
    if wait "${pids[i]}"; then
        say "$name: built"
    else
        echo "---- the end of ${WORK#"$ROOT"/}/$name.log"
        tail -n 40 "$WORK/$name.log"
        echo "FAILED: the $name build"
        failed=1
    fi
done
[ "$failed" -eq 0 ] || exit 1

# The cross build given only the toolchain file: ARM programs, and line
# editing exactly where this machine holds the target's libedit.
cross=$WORK/cross-toolchain-only
arch=$(dpkg-architecture -t arm-linux-gnueabihf -q DEB_HOST_ARCH 2>/dev/null || echo armhf)
expected=OFF
[ "$(dpkg-query -W -f='${Status}' "libedit-dev:$arch" 2>/dev/null)" = "install ok installed" ] &&
    expected=ON
line_editing=$(sed -n 's/^TOLVANEX_LINE_EDITING:BOOL=//p' "$cross/CMakeCache.txt")
linked=OFF
needed=$(readelf -d "$cross/remote/cli/tolvanex-remote")
grep -q 'NEEDED.*libedit\.so' <<<"$needed" && linked=ON
say "cross build: libedit-dev:$arch $([ $expected = ON ] && echo installed || echo absent)," \
    "line editing $line_editing, tolvanex-remote linked with libedit: $linked"
grep -E '^-- tolvanex-remote: ' "$cross.log"
for program in bridge/tolvanex remote/cli/tolvanex-remote; do
    header=$(readelf -h "$cross/$program")
    grep -q 'Machine: *ARM$' <<<"$header" || {
        echo "FAILED: $program of the cross build is not an ARM program" >&2
        exit 1
    }
done
if [ "$line_editing" != "$expected" ] || [ "$linked" != "$expected" ]; then
    echo "FAILED: line editing should be $expected in the cross build" >&2
    exit 1
fi
if [ "$expected" = OFF ]; then
    grep -q '^-- tolvanex-remote: the target has no libedit' "$cross.log" || {
        echo "FAILED: the cross build's configure step did not say line editing is off" >&2
        exit 1
    }
fi
say "builds: every build type, clang, and the cross build with the toolchain file alone"

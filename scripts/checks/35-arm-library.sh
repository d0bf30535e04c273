# SPDX-License-Identifier: MIT
# The client library as an integrator uses it on the player: the ARM build
# installed into a sysroot folder, the example cross-built against it with the
# project's toolchain file (against the static and the shared library), each
# run under qemu-user against the simulated daemon built for this machine.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

need_packages g++-arm-linux-gnueabihf qemu-user binutils-arm-linux-gnueabihf
need_host_toolchain
cd "$ROOT"
toolchain="$ROOT/cmake/toolchains/arm-linux-gnueabihf.cmake"
work="$ROOT/build/arm-library"
sysroot="$work/sysroot"
rm -rf "$sysroot" "$work"/list_names_*

# The player's build and the host's, as the earlier stages left them (built
# here when this stage runs alone).
say "the library for the player, installed into $sysroot"
cmake --preset arm >/dev/null
cmake --build --preset arm >/dev/null
DESTDIR="$sysroot" cmake --install "$ROOT/build/arm" --prefix /usr >/dev/null
package=$(dirname "$(find "$sysroot" -name tolvanex_client-config.cmake)")
libdir=$(dirname "$(dirname "$package")")

say "the simulated daemon, for this machine"
cmake --preset host >/dev/null
cmake --build --preset host --target zuzov-sim >/dev/null
simulator="$ROOT/build/host/simulator/zuzov-sim"

socket="$work/daemon.socket"
for kind in static shared; do
    shared=OFF needs_shared=no
    [ "$kind" = shared ] && shared=ON needs_shared=yes
    example="$work/list_names_$kind"
    say "examples/list_names against the $kind library, under qemu-arm"
    cmake -S "$ROOT/examples/list_names" -B "$example" --toolchain "$toolchain" \
        -Dtolvanex_client_DIR="$package" -DLIST_NAMES_SHARED=$shared >/dev/null
    cmake --build "$example" >/dev/null
    readelf -h "$example/list_names" | grep -q 'Machine: *ARM$' || {
        echo "not an ARM program: $example/list_names" >&2
        exit 1
    }
    loads_shared=no
    readelf -d "$example/list_names" | grep -q 'NEEDED.*libtolvanex_client\.so\.1' && loads_shared=yes
    [ "$loads_shared" = "$needs_shared" ] || {
        echo "the $kind example links the wrong library" >&2
        exit 1
    }
    # The shared library comes from the sysroot, the C library from the cross
    # toolchain (its /lib, ahead of any multiarch copy this machine has).
    out=$(LD_LIBRARY_PATH="$libdir" sh "$ROOT/tests/install/with_daemon.sh" "$simulator" "$socket" \
        qemu-arm -L /usr/arm-linux-gnueabihf -E LD_LIBRARY_PATH="$libdir:/lib" \
        "$example/list_names" "$socket")
    printf '%s\n' "$out"
    printf '%s\n' "$out" | head -1 | grep -q '^revision: zuzov-sim' &&
        printf '%s\n' "$out" | grep -q '^list 1: .' || {
        echo "the $kind ARM example did not list the simulated daemon's lists" >&2
        exit 1
    }
done
say "ARM library: installed, cross-built and run against the simulated daemon"

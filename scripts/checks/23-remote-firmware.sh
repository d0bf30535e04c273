# SPDX-License-Identifier: MIT
# The remote kit on a microcontroller. The decoder's Arduino library
# (remote/arduino/) built offline for an Uno with Debian's arduino-builder, its
# flash and RAM printed. Then firmware in the loop: an ATmega328P program with
# the decoder (tests/system/firmware/remote_session.c) runs under simavr, its
# UART wired through a pseudo-terminal to the bridge built with test paths,
# zuzov-sim behind it, in both framings: on a clean line every reply must come
# out as the daemon holds it, and behind a noisy relay every reply the noise
# did not touch. The simulation stands still while the bridge works, so the
# runs are repeatable.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

need_host_toolchain
need_packages gcc-avr avr-libc binutils-avr simavr libsimavr-dev arduino-builder arduino-core-avr
build="$ROOT/build/firmware"
rm -rf "$build"
mkdir -p "$build/libraries" "$build/sketch"

# Debian's avr-gcc 5.4 gives C++ no DECIMAL_DIG, which the core's WString.cpp
# of arduino-core-avr 1.8.7 needs: the compiler's own value stands in.
ln -s "$ROOT/remote/arduino" "$build/libraries/TolvanexRemote"
sketch="$ROOT/remote/arduino/examples/SmallRemote/SmallRemote.ino"
timeout 120 arduino-builder -compile -hardware /usr/share/arduino/hardware \
    -hardware /usr/share/arduino-builder -tools /usr/share/arduino-builder \
    -libraries "$build/libraries" -fqbn arduino:avr:uno -build-path "$build/sketch" \
    -prefs=compiler.cpp.extra_flags=-DDECIMAL_DIG=__DECIMAL_DIG__ "$sketch" >"$build/sketch.log" 2>&1 || {
    cat "$build/sketch.log"
    exit 1
}
grep -E '^(Sketch uses|Global variables use)' "$build/sketch.log" | sed 's/^/SmallRemote for the Uno: /'

# The bridge with test paths (settings and socket in its working folder) and
# the simulated daemon.
(cd "$ROOT" && cmake --preset host >/dev/null &&
    cmake --build build/host -j"$JOBS" --target tolvanex_testing zuzov-sim >/dev/null)
export BRIDGE="$ROOT/build/host/bridge/tolvanex_testing" SIMULATOR="$ROOT/build/host/simulator/zuzov-sim"
export FIRMWARE_BUILD="$build" ROUNDS=10

firmware="$ROOT/tests/system/firmware"
gcc -std=c11 -O2 -Wall -Wextra -Werror -I "$ROOT/remote" "$firmware/line_harness.c" \
    "$ROOT/remote/reply_decoder.c" -lsimavr -lutil -o "$build/line_harness"
firmware_build() { # NAME FRAMING RESET_AFTER_TIMEOUT
    avr-gcc -mmcu=atmega328p -std=c99 -Os -Wall -Wextra -Werror -DFRAMING="$2" -DROUNDS="$ROUNDS" \
        -DRESET_AFTER_TIMEOUT="$3" -I "$ROOT/remote" "$firmware/remote_session.c" \
        "$ROOT/remote/reply_decoder.c" -o "$build/$1"
}
firmware_build session-0.elf 0 1
firmware_build session-1.elf 1 1
firmware_build session-1-no-reset.elf 1 0
avr-size "$build/session-1.elf"

for framing in 0 1; do
    "$firmware/session.sh" "$framing"
    "$firmware/noisy_session.sh" "$framing"
done

# SPDX-License-Identifier: MIT
# The remote kit on a microcontroller. The Arduino library (remote/arduino/)
# as a user installs it: the ZIP the build makes, unpacked into an empty
# sketchbook, and a plain `cp -r` of the folder, each building SmallRemote for
# an Uno with Debian's arduino-builder (through remote/arduino/build-sketch.sh),
# flash and RAM printed. Then firmware in the loop: ATmega328P programs run
# under simavr, their UART wired through a pseudo-terminal to the bridge built
# with test paths, zuzov-sim behind it, in both framings: the decoder alone
# (tests/system/firmware/remote_session.c) on a clean and a noisy line, and
# the session helper, in the test firmware and in SmallRemote itself, through
# the session scenarios (a late banner, restarts, an outage, damaged commands,
# unasked replies, noise both ways). The simulation stands still while the
# bridge works, so the runs are repeatable.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

need_host_toolchain
need_packages gcc-avr avr-libc binutils-avr simavr libsimavr-dev arduino-builder arduino-core-avr unzip
build="$ROOT/build/firmware"
rm -rf "$build"
mkdir -p "$build"

# The bridge with test paths (settings and socket in its working folder), the
# simulated daemon, and the library's ZIP.
(cd "$ROOT" && cmake --preset host >/dev/null &&
    cmake --build build/host -j"$JOBS" --target tolvanex_testing zuzov-sim arduino_library_zip >/dev/null)
export BRIDGE="$ROOT/build/host/bridge/tolvanex_testing" SIMULATOR="$ROOT/build/host/simulator/zuzov-sim"
export FIRMWARE_BUILD="$build" ROUNDS=10

# build_sketch SKETCHBOOK NAME [FLAG...]: SmallRemote from SKETCHBOOK's copy of
# the library into $build/NAME.
build_sketch() {
    local sketchbook=$1 name=$2
    shift 2
    timeout 200 "$ROOT/remote/arduino/build-sketch.sh" \
        "$sketchbook/libraries/TolvanexRemote/examples/SmallRemote/SmallRemote.ino" \
        "$sketchbook/libraries" "$build/$name" "$@" >"$build/$name.log" 2>&1 || {
        cat "$build/$name.log"
        echo "FAIL SmallRemote did not build from $sketchbook (log in $build/$name.log)"
        exit 1
    }
}
mkdir -p "$build/zip-sketchbook/libraries" "$build/copy-sketchbook/libraries"
unzip -q "$ROOT/build/host/remote/TolvanexRemote.zip" -d "$build/zip-sketchbook/libraries"
cp -r "$ROOT/remote/arduino" "$build/copy-sketchbook/libraries/TolvanexRemote"
build_sketch "$build/zip-sketchbook" sketch-zip
grep -E '^(Sketch uses|Global variables use)' "$build/sketch-zip.log" | sed 's/^/SmallRemote for the Uno, from the ZIP: /'
build_sketch "$build/copy-sketchbook" sketch-copy
echo "ok SmallRemote builds from the library's ZIP and from a copy of its folder"
# For the loop: framing 0 and 1, a short pause between rounds.
for framing in 0 1; do
    build_sketch "$build/zip-sketchbook" "sketch-$framing" -DSMALL_REMOTE_FRAMING=$framing \
        -DSMALL_REMOTE_PAUSE_MS=100
    cp "$build/sketch-$framing/SmallRemote.ino.elf" "$build/SmallRemote-$framing.elf"
done

firmware="$ROOT/tests/system/firmware"
gcc -std=c11 -O2 -Wall -Wextra -Werror -I "$ROOT/remote" "$firmware/line_harness.c" \
    "$ROOT/remote/reply_decoder.c" -lsimavr -lutil -o "$build/line_harness"
avr_flags=(-mmcu=atmega328p -std=c99 -Os -Wall -Wextra -Werror -I "$ROOT/remote" -I "$ROOT/serial_line")
firmware_build() { # NAME FRAMING RESET_AFTER_TIMEOUT
    avr-gcc "${avr_flags[@]}" -DFRAMING="$2" -DROUNDS="$ROUNDS" -DRESET_AFTER_TIMEOUT="$3" \
        "$firmware/remote_session.c" "$ROOT/remote/reply_decoder.c" -o "$build/$1"
}
firmware_build session-0.elf 0 1
firmware_build session-1.elf 1 1
firmware_build session-1-no-reset.elf 1 0
for framing in 0 1; do
    avr-gcc "${avr_flags[@]}" -DFRAMING="$framing" -DROUNDS=3 "$firmware/session_firmware.c" \
        "$ROOT/remote/command_session.c" "$ROOT/remote/reply_decoder.c" \
        -o "$build/session-firmware-$framing.elf"
done
avr-size "$build/session-1.elf" "$build/session-firmware-1.elf"

failed=0
for framing in 0 1; do
    "$firmware/session.sh" "$framing" || failed=1
    "$firmware/noisy_session.sh" "$framing" || failed=1
    "$firmware/session_scenarios.sh" "$framing" session || failed=1
    "$firmware/session_scenarios.sh" "$framing" SmallRemote || failed=1
done
exit "$failed"

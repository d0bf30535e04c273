#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds an Arduino sketch offline with Debian's arduino-builder (packages
# arduino-builder and arduino-core-avr), which builds nothing until it is told
# where its hardware and tools folders are; and Debian's avr-gcc 5.4 gives C++
# no DECIMAL_DIG, which the core's WString.cpp needs: the compiler's own value
# stands in.
#
# usage: build-sketch.sh SKETCH.ino LIBRARIES_FOLDER BUILD_FOLDER [FLAG...]
# LIBRARIES_FOLDER holds the libraries (e.g. ~/Arduino/libraries with
# TolvanexRemote in it); the sketch's .hex and .elf land in BUILD_FOLDER.
# FLAGs are added to the C and C++ compilations (e.g. -DNAME=VALUE).
# FQBN (default arduino:avr:uno) chooses the board.
set -euo pipefail
if [ $# -lt 3 ]; then
    echo "usage: $0 SKETCH.ino LIBRARIES_FOLDER BUILD_FOLDER [FLAG...]" >&2
    exit 2
fi
mkdir -p "$3"
# arduino-builder takes absolute paths only.
sketch=$(realpath "$1") libraries=$(realpath "$2") build=$(realpath "$3")
shift 3
exec arduino-builder -compile -hardware /usr/share/arduino/hardware \
    -hardware /usr/share/arduino-builder -tools /usr/share/arduino-builder \
    -libraries "$libraries" -fqbn "${FQBN:-arduino:avr:uno}" -build-path "$build" \
    "-prefs=compiler.cpp.extra_flags=-DDECIMAL_DIG=__DECIMAL_DIG__ $*" \
    "-prefs=compiler.c.extra_flags=$*" "$sketch"

# SPDX-License-Identifier: MIT
# The older players, ARMv5TE without a floating-point unit, soft-float ABI:
# Debian's g++-arm-linux-gnueabi, whose defaults these are (its C library is
# built for them), said here in case another build of the compiler defaults
# otherwise. Our code is Thumb: some 30 % smaller than ARM code, which keeps
# the program within its size budget; ARMv5TE calls between Thumb and the C
# library's ARM code directly (BLX). Tests run on an ARM926 model, an ARMv5TE
# core, so an ARMv6 or ARMv7 instruction in any program stops it.
set(tolvanex_triple arm-linux-gnueabi)
set(tolvanex_target_flags "-march=armv5te -mfloat-abi=soft -mthumb")
set(tolvanex_qemu_cpu arm926)
include(${CMAKE_CURRENT_LIST_DIR}/debian-arm.cmake)

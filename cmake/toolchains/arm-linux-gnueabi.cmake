# SPDX-License-Identifier: MIT
# The older players, ARMv5TE without a floating-point unit, soft-float ABI:
# Debian's g++-arm-linux-gnueabi. Its defaults are these already (and its C
# library is built for them); the flags say so, in case another build of the
# compiler defaults otherwise. Tests run on an ARM926 model, an ARMv5TE core,
# so an ARMv6 or ARMv7 instruction in any program stops it.
set(tolvanex_triple arm-linux-gnueabi)
set(tolvanex_target_flags "-march=armv5te -mfloat-abi=soft -marm")
set(tolvanex_qemu_cpu arm926)
include(${CMAKE_CURRENT_LIST_DIR}/debian-arm.cmake)

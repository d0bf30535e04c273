# SPDX-License-Identifier: MIT
# The player, ARMv7-A with a VFPv3-D16 unit, hard-float ABI, Thumb-2 code:
# Debian's g++-arm-linux-gnueabihf, whose defaults these are. Tests run on a
# Cortex-A7 model, an ARMv7-A core.
set(tolvanex_triple arm-linux-gnueabihf)
set(tolvanex_target_flags "")
set(tolvanex_qemu_cpu cortex-a7)
include(${CMAKE_CURRENT_LIST_DIR}/debian-arm.cmake)

# SPDX-License-Identifier: MIT
# Shared by the player's toolchain files: 32-bit little-endian ARM Linux with
# one of Debian's cross compilers. The including file sets tolvanex_triple (the
# compiler's prefix, whose tree /usr/<triple> holds the target's C library) and
# tolvanex_qemu_cpu (the oldest CPU model of the target, for qemu-arm).
# Programs built here run on this machine through qemu-user, which CMake and
# CTest use for every test and which the tests use for every program they start.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(tolvanex_sysroot /usr/${tolvanex_triple})

set(CMAKE_C_COMPILER ${tolvanex_triple}-gcc)
set(CMAKE_CXX_COMPILER ${tolvanex_triple}-g++)
set(CMAKE_STRIP ${tolvanex_triple}-strip CACHE FILEPATH "Strip for the target")
# Everything is built by this one compiler, so its notes about the argument
# passing that changed in GCC 7.1 concern no code we link with.
set(CMAKE_CXX_FLAGS_INIT "${tolvanex_target_flags} -Wno-psabi")
set(CMAKE_C_FLAGS_INIT "${tolvanex_target_flags}")

# Libraries and headers come from the target's tree only; build tools from the host.
set(CMAKE_FIND_ROOT_PATH ${tolvanex_sysroot})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config answers for the target too: Debian's wrapper for the triple where
# there is one, else the target's own folders (its tree's and the multiarch
# one, where this machine's ARM packages go) and never this machine's.
find_program(TOLVANEX_TARGET_PKG_CONFIG ${tolvanex_triple}-pkg-config NO_CMAKE_FIND_ROOT_PATH)
if(TOLVANEX_TARGET_PKG_CONFIG)
    set(PKG_CONFIG_EXECUTABLE ${TOLVANEX_TARGET_PKG_CONFIG} CACHE FILEPATH "pkg-config for the target")
else()
    set(ENV{PKG_CONFIG_LIBDIR} "${tolvanex_sysroot}/lib/pkgconfig:/usr/lib/${tolvanex_triple}/pkgconfig")
    set(ENV{PKG_CONFIG_PATH} "")
endif()

# There is no binfmt handler for ARM here: every target program is started as
# "qemu-arm -cpu <model> -L <sysroot> program", so it finds the target's dynamic
# loader and C library, and an instruction the target's CPU lacks stops it.
# The dynamic loader still reads this machine's /etc/ld.so.cache, which names
# the multiarch copies of the C library once any package of the target's
# architecture is installed here (a newer build than the cross one, which
# crashes the loader's own): the library path puts the sysroot's /lib first.
find_program(TOLVANEX_QEMU_ARM qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TOLVANEX_QEMU_ARM} -cpu ${tolvanex_qemu_cpu} -L ${tolvanex_sysroot}
    -E LD_LIBRARY_PATH=/lib)

# Cross build for the player: 32-bit little-endian ARM Linux, hard-float ABI,
# with Debian's cross compiler (g++-arm-linux-gnueabihf). Programs built here
# run on this machine through qemu-user, which CMake and CTest use for every
# test and which the tests use for every program they start.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(tolvanex_triple arm-linux-gnueabihf)
set(tolvanex_sysroot /usr/${tolvanex_triple})

set(CMAKE_C_COMPILER ${tolvanex_triple}-gcc)
set(CMAKE_CXX_COMPILER ${tolvanex_triple}-g++)
set(CMAKE_STRIP ${tolvanex_triple}-strip CACHE FILEPATH "Strip for the target")
# Everything is built by this one compiler, so its notes about the argument
# passing that changed in GCC 7.1 concern no code we link with.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)

# Libraries and headers come from the target's tree only; build tools from the host.
set(CMAKE_FIND_ROOT_PATH ${tolvanex_sysroot})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# There is no binfmt handler for ARM here: every target program is started as
# "qemu-arm -L <sysroot> program", so it finds the target's dynamic loader and C library.
find_program(TOLVANEX_QEMU_ARM qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TOLVANEX_QEMU_ARM} -L ${tolvanex_sysroot})

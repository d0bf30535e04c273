# SPDX-License-Identifier: MIT
# Compiler settings shared by the project's own targets.

# Warnings on in our own code; third-party headers come in as system headers.
# They are errors only where asked (the presets and the test command): another
# compiler or build type may warn where ours does not, and must still build.
option(TOLVANEX_WARNINGS_AS_ERRORS "Stop the build at a warning in the project's own code" OFF)
set(tolvanex_werror $<$<BOOL:${TOLVANEX_WARNINGS_AS_ERRORS}>:-Werror>)
add_library(tolvanex_warnings INTERFACE)
target_compile_options(tolvanex_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wcast-qual -Wformat=2 -Wundef
    -Wnon-virtual-dtor -Wold-style-cast -Wnull-dereference ${tolvanex_werror})

# Code that ships on the device: no exceptions, no RTTI, nothing of the C++
# runtime that the C library does not already provide.
add_library(tolvanex_embedded INTERFACE)
target_compile_options(tolvanex_embedded INTERFACE -fno-exceptions -fno-rtti)
target_link_libraries(tolvanex_embedded INTERFACE tolvanex_warnings)

# A size-optimised build (MinSizeRel, the player's release build) keeps only the
# functions and data the program reaches, and names a shared library only when
# the program uses it: unused parts of the C++ runtime must not become run-time
# dependencies.
target_compile_options(tolvanex_embedded INTERFACE
    $<$<CONFIG:MinSizeRel>:-ffunction-sections -fdata-sections>)
target_link_options(tolvanex_embedded INTERFACE
    $<$<CONFIG:MinSizeRel>:-Wl,--gc-sections -Wl,--as-needed>)
# The few libgcc helpers the code calls (division, on ARM cores without a divide
# instruction) are linked in, so that the device needs no libgcc_s for them.
target_link_options(tolvanex_embedded INTERFACE -static-libgcc)

# tolvanex-remote's line editing (TOLVANEX_LINE_EDITING, remote/cli) needs
# libedit. Built for another machine, it follows what that machine has, as
# pkg-config for the target finds it: a library only this machine has must
# not fail the build.
if(CMAKE_CROSSCOMPILING AND NOT DEFINED TOLVANEX_LINE_EDITING)
    find_package(PkgConfig QUIET)
    set(TOLVANEX_TARGET_LIBEDIT_FOUND OFF)
    if(PKG_CONFIG_FOUND)
        pkg_check_modules(TOLVANEX_TARGET_LIBEDIT QUIET libedit)
    endif()
    if(TOLVANEX_TARGET_LIBEDIT_FOUND)
        message(STATUS "tolvanex-remote: line editing with the target's libedit"
            " ${TOLVANEX_TARGET_LIBEDIT_VERSION}")
        set(line_editing ON)
    else()
        message(STATUS "tolvanex-remote: the target has no libedit (pkg-config for the target)")
        set(line_editing OFF)
    endif()
    set(TOLVANEX_LINE_EDITING ${line_editing} CACHE BOOL
        "tolvanex-remote: line editing and history with libedit")
endif()

# Checked builds. Both apply to every target, so the programs the tests start
# are checked as well as the tests themselves.
option(TOLVANEX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TOLVANEX_FUZZ "Build the libFuzzer targets in fuzz/ (needs clang)" OFF)
if(TOLVANEX_SANITIZE OR TOLVANEX_FUZZ)
    # Stop at the first finding: a report that lets the run go on is easy to miss.
    set(tolvanex_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all
        -fno-omit-frame-pointer)
    add_compile_options(${tolvanex_sanitizers})
    add_link_options(${tolvanex_sanitizers})
endif()
if(TOLVANEX_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "TOLVANEX_FUZZ needs clang (libFuzzer)")
    endif()
    # Coverage feedback for the libraries; the fuzz targets link libFuzzer's main.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# SPDX-License-Identifier: MIT
# cmake -P install_and_use.cmake with BUILD_DIR, WORK_DIR, EXAMPLE_DIR, SOURCE_DIR,
# SIMULATOR, NM, READELF, LIBDIR, INCLUDEDIR and LIBRARY_DOCDIR set: see CMakeLists.txt beside it.
cmake_minimum_required(VERSION 3.25)

function(run)
    execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
    endif()
    set(out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
set(libdir ${prefix}/${LIBDIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# What an outside user gets, and what stays behind.
foreach(installed
        ${libdir}/libtolvanex_client.a
        ${libdir}/libtolvanex_message.a
        ${libdir}/libtolvanex_client.so
        ${libdir}/libtolvanex_client.so.1
        ${prefix}/${INCLUDEDIR}/tolvanex/daemon_client.h
        ${prefix}/${INCLUDEDIR}/tolvanex/daemon_message.h
        ${libdir}/cmake/tolvanex_client/tolvanex_client-config.cmake
        ${libdir}/cmake/tolvanex_client/tolvanex_client-config-version.cmake
        ${libdir}/pkgconfig/tolvanex_client.pc
        ${libdir}/pkgconfig/tolvanex_client-static.pc
        ${prefix}/${LIBRARY_DOCDIR}/library.md)
    if(NOT EXISTS ${installed})
        message(FATAL_ERROR "not installed: ${installed}")
    endif()
endforeach()
file(GLOB_RECURSE testing_copies ${prefix}/*testing*)
if(testing_copies)
    message(FATAL_ERROR "the testing variant was installed: ${testing_copies}")
endif()

# The shared library is named by its interface's major version.
run(${READELF} -d ${libdir}/libtolvanex_client.so)
if(NOT out MATCHES "Library soname: \\[libtolvanex_client\\.so\\.1\\]")
    message(FATAL_ERROR "wrong or no SONAME:\n${out}")
endif()

# The names a library defines globally (nm's options before the library's file).
# The shared library's carry their version node (name@@TOLVANEX_CLIENT_1), and
# each node is an absolute symbol of its own: the names alone count.
function(defined_globals result)
    run(${NM} -g --defined-only ${ARGN})
    string(REGEX MATCHALL "[^\n]+" lines "${out}")
    set(names "")
    foreach(line ${lines})
        if(line MATCHES "^[0-9a-fA-F]* *A TOLVANEX_CLIENT_[0-9.]+$")
            continue()
        endif()
        if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ @]+)(@@?[^ ]+)?$")
            list(APPEND names ${CMAKE_MATCH_1})
        endif()
    endforeach()
    set(${result} ${names} PARENT_SCOPE)
endfunction()

# No global name that could meet a caller's own comes out of either library.
# The archives: every defined global is a prefixed C name or, for the library's
# internals, a C++ name inside namespace tolvanex (mangled _ZN8tolvanex..., and
# _ZZN8tolvanex... for a function's static buffer). The shared library exports
# the prefixed C names alone.
function(expect_only_prefixed what allowed)
    defined_globals(names ${ARGN})
    foreach(name ${names})
        if(NOT name MATCHES "${allowed}")
            message(FATAL_ERROR "${what} exports an unprefixed name: ${name}")
        endif()
    endforeach()
    list(LENGTH names count)
    if(count LESS 90)
        message(FATAL_ERROR "${what}: only ${count} names seen by nm: ${names}")
    endif()
endfunction()
expect_only_prefixed("the archives" "^(tolvanex_|_ZN8tolvanex|_ZZN8tolvanex)"
    ${libdir}/libtolvanex_client.a ${libdir}/libtolvanex_message.a)
expect_only_prefixed("the shared library" "^tolvanex_" -D ${libdir}/libtolvanex_client.so)

# The message code is in its own archive alone, and the shared library exports
# every message function.
defined_globals(message_names ${libdir}/libtolvanex_message.a)
defined_globals(client_names ${libdir}/libtolvanex_client.a)
defined_globals(shared_names -D ${libdir}/libtolvanex_client.so)
if(NOT message_names)
    message(FATAL_ERROR "the message archive defines nothing")
endif()
foreach(name ${message_names})
    if(name IN_LIST client_names)
        message(FATAL_ERROR "both archives define ${name}")
    elseif(NOT name IN_LIST shared_names)
        message(FATAL_ERROR "the shared library does not export ${name}")
    endif()
endforeach()

# find_package: the example against each library, configured against this
# prefix and nothing else, run against the simulated daemon on a socket of its own.
set(socket ${WORK_DIR}/daemon.socket)
foreach(kind static shared)
    set(example ${WORK_DIR}/list_names_${kind})
    if(kind STREQUAL "shared")
        set(shared ON)
    else()
        set(shared OFF)
    endif()
    run(${CMAKE_COMMAND} -S ${EXAMPLE_DIR} -B ${example} -DCMAKE_PREFIX_PATH=${prefix}
        -DLIST_NAMES_SHARED=${shared}
        -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
    file(STRINGS ${example}/CMakeCache.txt found REGEX "^tolvanex_client_DIR:")
    if(NOT found STREQUAL "tolvanex_client_DIR:PATH=${libdir}/cmake/tolvanex_client")
        message(FATAL_ERROR "the example found another package: ${found}")
    endif()
    run(${CMAKE_COMMAND} --build ${example})
    run(${READELF} -d ${example}/list_names)
    if(shared AND NOT out MATCHES "libtolvanex_client\\.so\\.1")
        message(FATAL_ERROR "the shared example does not load libtolvanex_client.so.1:\n${out}")
    elseif(NOT shared AND out MATCHES "libtolvanex_client")
        message(FATAL_ERROR "the static example loads the shared library:\n${out}")
    endif()
    run(sh ${SOURCE_DIR}/with_daemon.sh ${SIMULATOR} ${socket} ${example}/list_names ${socket})
    if(NOT out MATCHES "^revision: zuzov-sim [^\n]*\nlist 1: [^\n]+\n")
        message(FATAL_ERROR "the ${kind} example said:\n${out}")
    endif()
endforeach()

# pkg-config: only this prefix's modules are visible. Each C program is built
# each way: against the shared module, against the static module (the archives
# by their paths), and wholly static from the shared module's --static flags (the
# archives by -l). The one written with the short names compiles unchanged, the
# one with a stop, play and get_status of its own links beside the library.
set(ENV{PKG_CONFIG_LIBDIR} ${libdir}/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})
set(ENV{LD_LIBRARY_PATH} ${libdir})
find_program(pkg_config NAMES pkg-config pkgconf REQUIRED)
find_program(c_compiler NAMES cc gcc REQUIRED)
foreach(way shared archives wholly_static)
    set(module tolvanex_client)
    set(pc_options "")
    set(cc_options "")
    if(way STREQUAL "archives")
        set(module tolvanex_client-static)
    elseif(way STREQUAL "wholly_static")
        set(pc_options --static)
        set(cc_options -static)
    endif()
    run(${pkg_config} ${pc_options} --cflags --libs ${module})
    separate_arguments(flags UNIX_COMMAND "${out}")
    foreach(source closed_channel own_names)
        set(program ${WORK_DIR}/${source}_${way})
        run(${c_compiler} -std=c11 -Wall -Wextra -Werror ${cc_options} ${SOURCE_DIR}/${source}.c
            -o ${program} ${flags})
        run(${program})
        if(NOT out MATCHES "^(blanked 1 closed 1|ours 1 theirs 1)\n$")
            message(FATAL_ERROR "${source} built the ${way} way said: ${out}")
        endif()
    endforeach()
    run(${READELF} -d ${program})
    if(way STREQUAL "shared" AND NOT out MATCHES "libtolvanex_client\\.so\\.1")
        message(FATAL_ERROR "${module} did not link the shared library")
    elseif(NOT way STREQUAL "shared" AND out MATCHES "libtolvanex_client")
        message(FATAL_ERROR "the ${way} way linked the shared library")
    endif()
endforeach()
message(STATUS "installed, found, built, linked and run from ${prefix}")

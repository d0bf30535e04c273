# cmake -P install_and_use.cmake with BUILD_DIR, WORK_DIR, EXAMPLE_DIR, SOURCE_DIR,
# SIMULATOR, NM, READELF, LIBDIR and INCLUDEDIR set: see CMakeLists.txt beside it.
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
        ${libdir}/libtolvanex_client.so
        ${libdir}/libtolvanex_client.so.1
        ${prefix}/${INCLUDEDIR}/tolvanex/daemon_client.h
        ${prefix}/${INCLUDEDIR}/tolvanex/daemon_message.h
        ${libdir}/cmake/tolvanex_client/tolvanex_client-config.cmake
        ${libdir}/cmake/tolvanex_client/tolvanex_client-config-version.cmake
        ${libdir}/pkgconfig/tolvanex_client.pc
        ${libdir}/pkgconfig/tolvanex_client-static.pc
        ${prefix}/share/doc/tolvanex/library.md)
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

# No global name that could meet a caller's own comes out of either library.
# The archive: every defined global is a prefixed C name or, for the library's
# internals, a C++ name inside namespace tolvanex (mangled _ZN8tolvanex..., and
# _ZZN8tolvanex... for a function's static buffer). The shared library exports
# the prefixed C names alone.
function(expect_only_prefixed what allowed)
    run(${NM} ${ARGN})
    string(REGEX MATCHALL "[^\n]+" lines "${out}")
    set(names 0)
    foreach(line ${lines})
        if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ ]+)$")
            math(EXPR names "${names} + 1")
            if(NOT CMAKE_MATCH_1 MATCHES "${allowed}")
                message(FATAL_ERROR "${what} exports an unprefixed name: ${CMAKE_MATCH_1}")
            endif()
        endif()
    endforeach()
    if(names LESS 90)
        message(FATAL_ERROR "${what}: only ${names} names seen by nm:\n${out}")
    endif()
endfunction()
expect_only_prefixed("the archive" "^(tolvanex_|_ZN8tolvanex|_ZZN8tolvanex)"
    -g --defined-only ${libdir}/libtolvanex_client.a)
expect_only_prefixed("the shared library" "^tolvanex_"
    -D --defined-only ${libdir}/libtolvanex_client.so)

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
# against each module: the one written with the short names compiles unchanged,
# the one with a stop, play and get_status of its own links beside the library.
set(ENV{PKG_CONFIG_LIBDIR} ${libdir}/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})
set(ENV{LD_LIBRARY_PATH} ${libdir})
find_program(pkg_config NAMES pkg-config pkgconf REQUIRED)
find_program(c_compiler NAMES cc gcc REQUIRED)
foreach(module tolvanex_client tolvanex_client-static)
    run(${pkg_config} --cflags --libs ${module})
    separate_arguments(flags UNIX_COMMAND "${out}")
    foreach(source closed_channel own_names)
        set(program ${WORK_DIR}/${source}_${module})
        run(${c_compiler} -std=c11 -Wall -Wextra -Werror ${SOURCE_DIR}/${source}.c -o ${program}
            ${flags})
        run(${program})
        if(NOT out MATCHES "^(blanked 1 closed 1|ours 1 theirs 1)\n$")
            message(FATAL_ERROR "${source} built with ${module} said: ${out}")
        endif()
    endforeach()
    run(${READELF} -d ${program})
    if(module STREQUAL "tolvanex_client" AND NOT out MATCHES "libtolvanex_client\\.so\\.1")
        message(FATAL_ERROR "${module} did not link the shared library")
    elseif(module STREQUAL "tolvanex_client-static" AND out MATCHES "libtolvanex_client")
        message(FATAL_ERROR "${module} linked the shared library")
    endif()
endforeach()
message(STATUS "installed, found, built, linked and run from ${prefix}")

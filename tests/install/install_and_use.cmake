# cmake -P install_and_use.cmake with BUILD_DIR, WORK_DIR, EXAMPLE_DIR, PROGRAM,
# LIBDIR and INCLUDEDIR set: see CMakeLists.txt beside it.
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
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# What an outside user gets, and what stays behind.
set(library ${prefix}/${LIBDIR}/libtolvanex_client.a)
foreach(installed
        ${library}
        ${prefix}/${INCLUDEDIR}/tolvanex/daemon_client.h
        ${prefix}/${INCLUDEDIR}/tolvanex/daemon_message.h
        ${prefix}/${LIBDIR}/cmake/tolvanex_client/tolvanex_client-config.cmake
        ${prefix}/${LIBDIR}/cmake/tolvanex_client/tolvanex_client-config-version.cmake
        ${prefix}/${LIBDIR}/pkgconfig/tolvanex_client.pc)
    if(NOT EXISTS ${installed})
        message(FATAL_ERROR "not installed: ${installed}")
    endif()
endforeach()
file(GLOB_RECURSE testing_copies ${prefix}/*testing*)
if(testing_copies)
    message(FATAL_ERROR "the testing variant was installed: ${testing_copies}")
endif()

# find_package: the example, configured against this prefix and nothing else.
set(example ${WORK_DIR}/list_names)
run(${CMAKE_COMMAND} -S ${EXAMPLE_DIR} -B ${example} -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
file(STRINGS ${example}/CMakeCache.txt found REGEX "^tolvanex_client_DIR:")
if(NOT found STREQUAL "tolvanex_client_DIR:PATH=${prefix}/${LIBDIR}/cmake/tolvanex_client")
    message(FATAL_ERROR "the example found another package: ${found}")
endif()
run(${CMAKE_COMMAND} --build ${example})
if(NOT EXISTS ${example}/list_names)
    message(FATAL_ERROR "the example program was not built")
endif()

# pkg-config: only this prefix's modules are visible.
set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/${LIBDIR}/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})
find_program(pkg_config NAMES pkg-config pkgconf REQUIRED)
find_program(c_compiler NAMES cc gcc REQUIRED)
run(${pkg_config} --cflags --libs tolvanex_client)
separate_arguments(flags UNIX_COMMAND "${out}")
set(program ${WORK_DIR}/closed_channel)
run(${c_compiler} ${PROGRAM} -o ${program} ${flags})
run(${program})
if(NOT out STREQUAL "blanked 1 closed 1\n")
    message(FATAL_ERROR "the pkg-config program said: ${out}")
endif()
message(STATUS "installed, found, built, linked and run from ${prefix}")

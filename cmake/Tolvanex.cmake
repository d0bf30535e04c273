# Compiler settings shared by the project's own targets.

# Warnings are errors in our own code; third-party headers come in as system headers.
add_library(tolvanex_warnings INTERFACE)
target_compile_options(tolvanex_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wcast-qual -Wformat=2 -Wundef
    -Wnon-virtual-dtor -Wold-style-cast -Wnull-dereference -Werror)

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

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

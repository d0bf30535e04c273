// SPDX-License-Identifier: MIT
// The program is built without exceptions and needs no C++ runtime library at
// run time. std::string_view's substr and copy still call the runtime's
// out-of-range hook for a position past the end (which the code never passes),
// and without exceptions that hook could only end the program. Ending it here
// the same way keeps the shared C++ runtime out of the program's dependencies.
#include <cstdlib>
#include <string_view>  // declares the hook

// NOLINTNEXTLINE(cert-dcl58-cpp): replacing this one runtime hook is the point.
namespace std {

void __throw_out_of_range_fmt(const char* /*format*/, ...) { std::abort(); }

}  // namespace std

#pragma once

#include <string>
#include <vector>

namespace test_support {

// The words that start the program file `path` on this machine: the path alone
// in a host build; in a cross build the emulator's words come first (for ARM:
// qemu-arm -L <target root> path), since the kernel cannot run the file itself.
std::vector<std::string> program_command(const std::string& path);

}  // namespace test_support

#include "program_command.h"

// The emulator's words as string literals separated by commas, set by the
// build from CMAKE_CROSSCOMPILING_EMULATOR; empty in a host build.
#ifndef TOLVANEX_PROGRAM_EMULATOR
#error "TOLVANEX_PROGRAM_EMULATOR must be defined by the build"
#endif

namespace test_support {

std::vector<std::string> program_command(const std::string& path) {
    std::vector<std::string> words{TOLVANEX_PROGRAM_EMULATOR};
    words.push_back(path);
    return words;
}

}  // namespace test_support

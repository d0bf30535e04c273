#pragma once

#include <string>
#include <vector>

namespace test_support {

// The words that start one of the project's programs: on a cross build the
// emulator's words come first (TOLVANEX_TEST_EMULATOR, a CMake list).
inline std::vector<std::string> program_command(const std::string& path) {
    std::vector<std::string> words;
#ifdef TOLVANEX_TEST_EMULATOR
    std::string emulator = TOLVANEX_TEST_EMULATOR;
    for (size_t start = 0; start < emulator.size();) {
        size_t end = emulator.find(';', start);
        if (end == std::string::npos) end = emulator.size();
        if (end > start) words.push_back(emulator.substr(start, end - start));
        start = end + 1;
    }
#endif
    words.push_back(path);
    return words;
}

}  // namespace test_support

// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace test_support {

// A text result as the tests compare it: "null" for no text, else quoted.
inline std::string shown(const char* text) {
    if (!text) return "null";
    std::string quoted(1, '"');
    quoted.append(text).push_back('"');
    return quoted;
}

// A number result as the tests compare it.
inline std::string number(long value) { return std::to_string(value); }

}  // namespace test_support

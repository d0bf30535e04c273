// SPDX-License-Identifier: MIT
// A serial command line made from a command word, for the tests that take
// the command set from the bridge's catalogue.
#pragma once

#include <string>
#include <string_view>

namespace test_support {

// `word` followed by three numbers (every command reads what it takes of
// them; PLAYFILE takes "1 2" as its path) and `line_end`.
inline std::string command_line(std::string_view word, std::string_view line_end) {
    std::string line(word);
    if (!word.ends_with(' ')) line += ' ';
    return line + "1 2 3" + std::string(line_end);
}

// The word as a test name: lower case, without its blank.
inline std::string command_name(std::string_view word) {
    std::string name;
    for (char c : word) {
        if (c != ' ') name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return name;
}

}  // namespace test_support

// SPDX-License-Identifier: MIT
// The program's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace simulator {

inline constexpr char kDefaultSocket[] = ZUZOV_SIM_DEFAULT_SOCKET;

struct Options {
    std::string socket = kDefaultSocket;
    std::string music;             // empty: the built-in catalogue
    std::optional<uint32_t> seed;  // random choices repeat with the same seed
    bool help = false;
    bool version = false;
};

// Throws StartError (kExitUsage) naming the bad argument.
Options parse_options(const std::vector<std::string>& arguments);

extern const char* const kHelp;

}  // namespace simulator

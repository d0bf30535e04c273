// SPDX-License-Identifier: MIT
// Pseudo-terminal pairs: the master end for the side that plays the serial
// peer, the slave end (and its path) for the program on the line.
#pragma once

#include <termios.h>

#include <optional>
#include <string>

#include "unique_fd.h"

namespace os {

struct TerminalPair {
    UniqueFd master;
    UniqueFd slave;
    std::string slave_path;
};

// A fresh pair, both ends close-on-exec and not a controlling terminal of the
// caller, the line in the state `state` (none: the system's default); none
// when no pair can be made.
std::optional<TerminalPair> open_terminal_pair(const std::optional<termios>& state = std::nullopt);

}  // namespace os

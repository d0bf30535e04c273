// The serial command set: one line in, daemon requests and at most one reply out.
#pragma once

#include <cstdint>
#include <string_view>

#include "tolvanex/daemon_message.h"

namespace bridge {

// What the bridge keeps between commands. The three numbers are both the
// arguments several commands read and what STATUS last reported.
struct BridgeState {
    int32_t list = 0;
    int32_t track = 0;
    int32_t position = 0;
    char path[DAEMON_TEXT_SIZE] = {};
};

// Serves one command line (its line end included, any bytes allowed): matches
// the command word, issues its daemon requests and sends its reply, if any.
void handle_command(std::string_view line, BridgeState& state);

}  // namespace bridge

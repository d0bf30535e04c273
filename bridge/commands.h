// SPDX-License-Identifier: MIT
/*
 * The serial command set: one line in, daemon requests and at most one reply out.
 *
 * Serving a line is three steps, each its own function so that a test or a
 * fuzz target can take any of them alone:
 *   parse_line    the line to its command and arguments (pure);
 *   issue         the command's daemon requests, their results kept;
 *   format_reply  the results to the reply text (pure).
 * handle_command runs the three and sends the reply.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "reply.h"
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

// One serial command as the tests and tools see it.
struct CommandSummary {
    std::string_view word;  // matched against the line's start, letter case ignored
    bool replies;           // whether it sends a reply
    int requests;           // daemon requests it makes
};

// Every serial command, in matching order (the first match wins).
std::span<const CommandSummary> serial_commands();

struct Arguments {
    std::array<int32_t, 3> numbers{};
    std::string_view path;  // PLAYFILE's path: a view into the line
};

struct ParsedLine {
    int command = -1;  // index into serial_commands(); -1: no command word
    Arguments arguments;
};

// What a command's requests gave, in the order its reply shows them.
struct Results {
    std::array<const char*, 4> texts{};  // null: no text
    std::array<int32_t, 2> numbers{};
};

// The first command whose word the line starts with, and its arguments.
ParsedLine parse_line(std::string_view line);

// Makes the command's daemon requests, updating `state` as the command does.
Results issue(const ParsedLine& parsed, BridgeState& state);

// Whether the line gets a reply: a command with one, or no command at all
// ("Invalid command").
bool replies(const ParsedLine& parsed);

// The reply's text in `out` and its length (0 for a command without a reply).
// In framing 0 a reply is one line: each CR or LF in the daemon's texts
// becomes a blank.
size_t format_reply(const ParsedLine& parsed, const Results& results, const BridgeState& state,
                    int framing, ReplyText& out);

// Serves one command line (its line end included, any bytes allowed): matches
// the command word, issues its daemon requests and sends its reply, if any.
void handle_command(std::string_view line, BridgeState& state, int framing);

}  // namespace bridge

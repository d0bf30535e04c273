/* SPDX-License-Identifier: MIT */
// The command line of tolvanex-remote.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace remote {

struct Options {
    std::string device;        // the serial line to the bridge, or
    std::string run;           // a command to start on a pseudo-terminal pair of our own
    std::optional<int> speed;  // bits per second of the device; none: as it is
    int framing = 0;
    std::chrono::milliseconds timeout{5000};
    // Whether to wait for the bridge's banner first: by default with --run (a
    // bridge that starts now sends one), not with --device (a bridge already
    // running sent its banner when it started).
    bool wait_for_banner = false;
    bool hex = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> commands;  // none: read them from standard input
};

// The options, or an error text for standard error (exit status 2).
struct Parsed {
    Options options;
    std::string error;
};
Parsed parse_options(int argc, char** argv);

// The shortest and the longest --timeout.
inline constexpr std::chrono::milliseconds kShortestTimeout{1};
inline constexpr std::chrono::milliseconds kLongestTimeout{86400 * 1000};

// The --help text.
std::string help_text();
extern const char* const kVersion;

}  // namespace remote

// SPDX-License-Identifier: MIT
// User-space instructions the program runs for one command line, counted by
// valgrind's callgrind: exact and the same from run to run, where a time is
// neither, so that a few hundred instructions more or less show.
#pragma once

#include <string>
#include <string_view>

namespace bench {

// The instructions per `line` (sent after each reply, through a pipe) of
// `program` in `folder`: two runs under callgrind, serving the line
// kFewerLines and 2 x kFewerLines times; their difference over kFewerLines
// leaves start-up and exit out. -1 when a run failed.
long instructions_per_line(const std::string& program, const std::string& folder,
                           std::string_view line);
inline constexpr int kFewerLines = 200;

}  // namespace bench

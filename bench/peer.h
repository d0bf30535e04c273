// SPDX-License-Identifier: MIT
// The serial peer's side of a program: the program runs with its standard
// input and output on a pipe pair or on a pseudo-terminal (canonical input,
// no echo, raw output, as the bridge's serial line), and the peer sends it
// lines and reads its replies with plain blocking calls.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "os/process.h"

namespace bench {

enum class Line { pipe, pty };

class Peer {
  public:
    // Starts `program` (no arguments) in `folder` on `cpu` (-1: any), its
    // standard error on /dev/null. It is ended when the peer goes.
    Peer(const std::string& program, const std::string& folder, Line line, int cpu);

    bool started() const { return program_.started(); }
    pid_t pid() const { return program_.pid(); }

    bool send(std::string_view bytes) const { return program_.send(bytes); }
    // Reads until a line end has come; the line, or "" when the program ended
    // first. Each frame the bridge writes ends with one.
    std::string read_line();
    // One line out, one framed line back.
    bool exchange(std::string_view line) { return send(line) && !read_line().empty(); }

  private:
    os::Process program_;
};

}  // namespace bench

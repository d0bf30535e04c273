// The remote's end of the serial line: a serial device put in raw mode, or a
// pseudo-terminal pair whose other end serves a program started on it.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "os/unique_fd.h"

namespace remote {

// The terminal constant of a line speed the bridge can be set to.
std::optional<speed_t> speed_constant(int bits_per_second);

class Line {
  public:
    // The serial device at `path` in raw mode (8 data bits, no parity, no
    // modem control), at `speed` when given. `flush` drops what arrived before.
    // On failure the Line is not open and error() says why.
    static Line device(const std::string& path, std::optional<int> speed, bool flush);
    // `command`, run by /bin/sh in a session of its own, with the slave of a
    // fresh pseudo-terminal pair as standard input and output (standard error
    // is ours), the slave set up as the bridge's serial line is deployed:
    // canonical input, CR read as a line end, no echo, no signal or end-of-file
    // characters, no output processing.
    static Line run(const std::string& command);

    Line(Line&&) = default;
    ~Line();

    bool open() const { return static_cast<bool>(fd_); }
    const std::string& error() const { return error_; }
    int fd() const { return fd_.get(); }
    // Writes all of `bytes`; false when the line is gone.
    bool write_all(std::string_view bytes) const;
    // A started program: once it has read every command sent (bounded by
    // `patience`) and had a moment to serve the last, it is ended. Then, or
    // when it ended by itself, how it ended ("exit status 1"), else "".
    std::string finish(std::chrono::milliseconds patience);

  private:
    Line() = default;
    os::UniqueFd fd_;
    pid_t child_ = -1;
    std::string slave_path_;
    std::string error_;
};

}  // namespace remote

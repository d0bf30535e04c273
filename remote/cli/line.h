/* SPDX-License-Identifier: MIT */
// The remote's end of the serial line: a serial device put in raw mode, or a
// pseudo-terminal pair whose other end serves a program started on it.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "os/process.h"
#include "os/unique_fd.h"

namespace remote {

class Line {
  public:
    // The serial device at `path` in raw mode (8 data bits, no parity, no
    // modem control), at `speed` when given. `flush` drops what arrived before.
    // On failure the Line is not open and error() says why.
    static Line device(const std::string& path, std::optional<int> speed, bool flush);
    // `command`, run by /bin/sh in a session of its own, with the slave of a
    // fresh pseudo-terminal pair as standard input and output (standard error
    // is ours). The slave is set up with the deployed line's flags
    // (contrib/serial-line.stty) before the command starts, and stays open
    // here until the command has it.
    static Line run(const std::string& command);

    Line(Line&&) = default;
    Line& operator=(Line&&) = default;
    ~Line();

    bool open() const { return fd() >= 0; }
    const std::string& error() const { return error_; }
    int fd() const { return started_ ? started_->terminal() : fd_.get(); }
    // Writes all of `bytes`; false when the line is gone.
    bool write_all(std::string_view bytes) const;
    // A started program: once it has read every command sent (bounded by
    // `patience`) and had a moment to serve the last, it is ended. Then, or
    // when it ended by itself, how it ended ("exit status 1"), else "".
    std::string finish(std::chrono::milliseconds patience);

  private:
    Line() = default;
    os::UniqueFd fd_;                       // a device
    std::unique_ptr<os::Process> started_;  // or the program on our pseudo-terminal
    std::string error_;
};

}  // namespace remote

// The remote's end of the serial line: a serial device put in raw mode, or a
// pseudo-terminal pair whose other end serves a program started on it.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>

namespace remote {

// The terminal constant of a line speed the bridge can be set to.
std::optional<speed_t> speed_constant(int bits_per_second);

// A descriptor that closes itself.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();
    int get() const { return fd_; }

  private:
    int fd_ = -1;
};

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

    bool open() const { return fd_.get() >= 0; }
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
    Fd fd_;
    pid_t child_ = -1;
    std::string slave_path_;
    std::string error_;
};

}  // namespace remote

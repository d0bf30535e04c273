#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "unique_fd.h"

namespace test_support {

// A program running with its stdin and stdout on a pseudo-terminal, the way
// the bridge runs on a serial line, and its stderr on a pipe. The terminal
// starts with echo and output processing off, so the test reads exactly the
// bytes the program writes. It runs in the current working folder and is
// killed when this object goes.
class PtyProcess {
  public:
    explicit PtyProcess(const std::vector<std::string>& command);
    // The same with the terminal in the state `line` when the program starts.
    PtyProcess(const std::vector<std::string>& command, const termios& line);
    ~PtyProcess();
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    void send(std::string_view bytes) const;
    // Reads until `count` bytes have come or `timeout` passes; returns what came.
    std::string read_bytes(size_t count,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Whatever arrives within `wait` (for checking that nothing does).
    std::string read_for(std::chrono::milliseconds wait) const;
    std::string read_stderr(std::chrono::milliseconds wait) const;
    // The exit status once the program has ended within `timeout`.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    bool running();
    // The terminal's other end closes, as when the serial peer hangs up.
    void hang_up() { master_.reset(); }
    int terminal() const { return master_.get(); }
    pid_t pid() const { return pid_; }

  private:
    UniqueFd master_;
    UniqueFd error_;
    pid_t pid_ = -1;
    bool reaped_ = false;
};

}  // namespace test_support

// SPDX-License-Identifier: MIT
// A started program with its standard streams set up as asked: on pipes to
// the caller, on a pseudo-terminal (in a session of its own, the terminal its
// controlling one), on /dev/null, on files, closed, or shared with the caller.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "unique_fd.h"

namespace os {

using std::chrono::milliseconds;

// The exit status of a wait(2) status: the program's own, or 128 + the signal
// that ended it.
int exit_status_of(int wait_status);
// Waits for the child `pid` to end, for ever or at most `timeout`; its exit
// status, none when it is still running. `peak_kib`, when given, receives the
// most resident memory it held (its ru_maxrss).
std::optional<int> wait_for(pid_t pid, std::optional<milliseconds> timeout = std::nullopt,
                            long* peak_kib = nullptr);
// Ends the child `pid` and reaps it: SIGTERM first, so that a program (or a
// wrapper such as valgrind) can finish on the way out, SIGKILL once `grace` has
// passed. Its exit status.
// With `group`, the signals go to the process group that `pid` leads.
int end_process(pid_t pid, milliseconds grace, bool group = false);

// Runs `body` in a forked child that exits with body's result: the child's
// pid, or -1 when none could be made. Only for a caller without threads, or
// a body that keeps to async-signal-safe calls.
pid_t fork_running(const std::function<int()>& body);

enum class Stream { inherit, pipe, terminal, null, closed, file };

struct Launch {
    std::vector<std::string> command{};      // command[0] is searched in PATH
    std::vector<std::string> environment{};  // "NAME=value" entries added to the caller's
    std::string folder{};                    // where it runs; empty: the caller's folder
    std::array<Stream, 3> streams{Stream::pipe, Stream::pipe, Stream::inherit};
    std::array<std::string, 3> files{};  // the path of each Stream::file, from the caller's folder
    std::optional<termios> terminal{};   // the pseudo-terminal's state when the program starts
    milliseconds grace{30000};           // from SIGTERM to SIGKILL when ended
    // On a terminal: called with the slave's path once the pair exists, before
    // the program starts (to set the line up from outside); false: no start.
    std::function<bool(const std::string&)> prepare_terminal{};
    // Ending signals the program's whole process group (it leads one on a
    // terminal), so that what a shell command started ends with it.
    bool end_group = false;
    std::function<void(pid_t)> when_ended{};  // called once the program has been reaped
};

// Ended and reaped when it goes out of scope unless it was waited for. The
// caller ignores SIGPIPE from the first start on, so that writing to a program
// that has ended fails instead; the program starts with the default action.
class Process {
  public:
    static constexpr std::optional<milliseconds> kForever = std::nullopt;

    // A program that cannot be started ends at once with status 127, as a
    // shell reports it.
    explicit Process(Launch launch);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }

    // Writes all of `bytes` to the program's standard input.
    bool send(std::string_view bytes) const;
    // Ends its standard input (on a pipe).
    void close_input() { input_.reset(); }
    // The terminal's other end closes, as when the serial peer hangs up.
    void hang_up() { terminal_.reset(); }
    int terminal() const { return terminal_.get(); }
    const std::string& terminal_path() const { return terminal_path_; }

    // The next line of its output, line end included; what is left without a
    // line end when the output ends or `timeout` passes.
    std::string read_line(std::optional<milliseconds> timeout = kForever);
    // Everything it writes until its output ends.
    std::string read_all(std::optional<milliseconds> timeout = kForever);
    // Until `count` bytes have come or `timeout` passes; what came.
    std::string read_bytes(size_t count, milliseconds timeout = milliseconds(10000));
    // Whatever arrives within `wait` (for checking that nothing does).
    std::string read_for(milliseconds wait) { return read_all(wait); }
    // What it writes to standard error (on a pipe) within `wait`.
    std::string read_stderr(milliseconds wait) const;

    // The exit status once it has ended within `timeout`.
    std::optional<int> wait_exit(std::optional<milliseconds> timeout);
    int wait() { return *wait_exit(kForever); }
    bool running() { return !wait_exit(milliseconds(0)); }
    // Once it has been waited for: the most resident memory it held, in KiB.
    long peak_memory_kib() const { return peak_kib_; }
    // Sends `signal` and waits for the end.
    int stop(int signal);
    // SIGTERM, then SIGKILL after the grace; the exit status.
    int end();

  private:
    class Spawn;
    void start();
    bool set_up(int fd, Spawn& spawn);
    bool set_up_terminal(int fd, Spawn& spawn);
    int output_fd() const;
    // Reads at most `most` more bytes into pending_; false at the end or timeout.
    bool fill(std::chrono::steady_clock::time_point deadline, size_t most);
    void reaped(int status);

    Launch launch_;
    pid_t pid_ = -1;
    std::optional<int> status_;
    long peak_kib_ = 0;
    UniqueFd input_, output_, error_, terminal_;
    std::string terminal_path_;
    std::string pending_;
};

}  // namespace os

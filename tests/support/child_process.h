#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "unique_fd.h"

namespace test_support {

// A program started with its standard input and output on pipes (standard
// error is shared with the caller). Killed and reaped when it goes out of scope
// unless it was waited for. The caller ignores SIGPIPE from then on, so that
// writing to a program that has ended fails instead; the program starts with
// the default action.
class ChildProcess {
  public:
    // Starts command[0] (searched in PATH) with the words after it as its
    // arguments; `environment` holds "NAME=value" entries added to the caller's.
    // Throws when the process cannot be made; a program that cannot be run
    // exits with status 127.
    explicit ChildProcess(const std::vector<std::string>& command,
                          const std::vector<std::string>& environment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Writes all of `bytes` to the program's standard input.
    bool write(std::string_view bytes);
    // Ends the program's standard input.
    void close_input() { input_.reset(); }
    // The next line of its standard output, line end included; what is left
    // without a line end when the output ends; "" at the end.
    std::string read_line();
    // Everything it writes until its standard output ends.
    std::string read_all();
    // Waits for the end: the exit status, or 128 + the signal that ended it.
    int wait();
    // Ends the program with `signal` and reaps it; the same result as wait().
    int stop(int signal);

  private:
    bool fill();  // reads more output into pending_; false at the end

    pid_t pid_ = -1;
    UniqueFd input_, output_;
    std::string pending_;
};

}  // namespace test_support

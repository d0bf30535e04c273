#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace simulator_test {

// A program run by a test; killed and reaped at the end if still running.
class ChildProcess {
  public:
    struct Setup {
        std::vector<std::string> arguments;  // the program's path first
        std::string working_folder;          // empty: the test's own
        int stdin_fd = -1;                   // -1: /dev/null
        int stdout_fd = -1;
        int stderr_fd = -1;
        bool own_terminal = false;  // a new session with stdin as its controlling terminal
    };

    explicit ChildProcess(const Setup& setup);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void signal(int number) const;
    // The exit status (128 + the signal when a signal ended it), or none when
    // it is still running after `limit`.
    std::optional<int> wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(10));

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// Waits until something accepts connections on `path`.
bool wait_until_answering(const std::string& path,
                          std::chrono::milliseconds limit = std::chrono::seconds(10));
bool answers(const std::string& path);

std::string file_text(const std::string& path);

}  // namespace simulator_test

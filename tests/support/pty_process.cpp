/*
 * Runs a program on a pseudo-terminal for a test and gives timed access to its output. The
 * constructor forks and keeps the terminal's master side and the read end of the stderr pipe; the
 * read methods share one poll loop over either. reaped_ turns true when wait_exit collects the
 * status, which tells the destructor that there is no process left to end.
 */
#include "pty_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "program_command.h"

namespace test_support {
namespace {

std::string read_fd(int fd, size_t count, std::chrono::milliseconds timeout) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.size() < count) {
        // The deadline covers the whole call, so each poll gets only what is left of it; less than
        // 1 ms rounds down to 0 and ends the loop.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[4096];
        // Bytes past count stay unread for the next call: for 5000, the first read asks for 4096
        // and, if that came whole, the second for 904.
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - out.size()));
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

termios quiet_line() {
    termios settings{};
    cfmakeraw(&settings);
    settings.c_lflag |= ICANON | ISIG;  // a line-by-line terminal, quiet and with raw output
    settings.c_iflag |= ICRNL;
    settings.c_cflag |= CS8 | CREAD;
    settings.c_cc[VEOF] = 4;
    settings.c_cc[VINTR] = 3;
    return settings;
}

}  // namespace

PtyProcess::PtyProcess(const std::vector<std::string>& command)
    : PtyProcess(command, quiet_line()) {}

PtyProcess::PtyProcess(const std::vector<std::string>& command, const termios& line) {
    int master = -1, slave = -1;
    termios settings = line;
    if (openpty(&master, &slave, nullptr, &settings, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    master_.reset(master);
    int error_pipe[2];
    if (pipe2(error_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    error_.reset(error_pipe[0]);

    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);

    pid_ = fork();
    if (pid_ == 0) {
        // Only a session leader can take a controlling terminal, and without one byte 3 would not
        // reach the program as SIGINT.
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        dup2(error_pipe[1], STDERR_FILENO);
        close(slave);
        close(master);
        execvp(argv[0], argv.data());
        // _exit skips the exit handlers and stdio buffers that fork copied from the test.
        _exit(127);
    }
    close(slave);
    // While the parent held this write end, read_stderr could never see end of file.
    close(error_pipe[1]);
    if (pid_ < 0) throw std::runtime_error("fork failed");
}

PtyProcess::~PtyProcess() {
    if (pid_ <= 0) return;
    if (!reaped_) end_program(pid_);
    expect_clean_wrapper_report(pid_);
}

void PtyProcess::send(std::string_view bytes) const {
    while (!bytes.empty()) {
        const ssize_t n = ::write(master_.get(), bytes.data(), bytes.size());
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

std::string PtyProcess::read_bytes(size_t count, std::chrono::milliseconds timeout) const {
    return read_fd(master_.get(), count, timeout);
}

std::string PtyProcess::read_for(std::chrono::milliseconds wait) const {
    return read_fd(master_.get(), SIZE_MAX, wait);
}

std::string PtyProcess::read_stderr(std::chrono::milliseconds wait) const {
    return read_fd(error_.get(), SIZE_MAX, wait);
}

// Hands out the status once: later calls, and those after running() has found the program ended,
// return nullopt. Death by signal 9 gives 128 + 9 = 137.
std::optional<int> PtyProcess::wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!reaped_) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            reaped_ = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

bool PtyProcess::running() { return !reaped_ && !wait_exit(std::chrono::milliseconds(0)); }

}  // namespace test_support

/*
 * Starts a program in a child process with chosen standard streams, folder and terminal, and
 * follows it to its end. The constructor forks; the child rewires itself and execs, while the
 * parent keeps the pid for signal(), wait_exit() and the destructor. These three share reaped_:
 * once it is set, no more signals go to the pid. Separate helpers poll a Unix socket path and read
 * a whole file.
 */
#include "child_process.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "unique_fd.h"

namespace simulator_test {
namespace {

using namespace std::chrono_literals;

// Runs in the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void exec_child(const ChildProcess::Setup& setup, char* const* argv) {
    const int null_fd = open("/dev/null", O_RDWR);
    const int fds[3] = {setup.stdin_fd, setup.stdout_fd, setup.stderr_fd};
    for (int target = 0; target < 3; ++target)
        dup2(fds[target] >= 0 ? fds[target] : null_fd, target);
    if (setup.own_terminal) {
        // Comes after the dup2 loop because the ioctl acts on descriptor 0. setsid() goes first
        // because a process must lead its session to take a controlling terminal.
        setsid();
        ioctl(0, TIOCSCTTY, 0);
    }
    if (!setup.working_folder.empty() && chdir(setup.working_folder.c_str()) != 0) _exit(126);
    execv(argv[0], argv);
    _exit(127);
}

}  // namespace

ChildProcess::ChildProcess(const Setup& setup) {
    // Built before the fork, since allocating memory in the child would not be async-signal-safe.
    std::vector<char*> argv;
    for (const std::string& argument : setup.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) exec_child(setup, argv.data());
}

ChildProcess::~ChildProcess() {
    if (reaped_) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

void ChildProcess::signal(int number) const {
    if (!reaped_) ::kill(pid_, number);
}

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // From here on the kernel may give the pid to another process, so signal() and the
            // destructor must leave it alone.
            reaped_ = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
}

bool answers(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Keeps room for the terminating zero copied below: a path exactly as long as sun_path is
    // refused.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const test_support::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM, 0));
    return connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool wait_until_answering(const std::string& path, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!answers(path)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::string file_text(const std::string& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

}  // namespace simulator_test

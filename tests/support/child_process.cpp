/*
 * Runs a program with its standard input and output on two pipes, and lets the caller write to it,
 * read its output and collect its exit status. Output read beyond the line asked for stays in
 * `pending_`, which read_line and read_all both take from first. `pid_` is positive while the
 * program still has to be waited for; wait sets it to -1, and the destructor ends only a program
 * that was not waited for.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

#include "program_command.h"

extern char** environ;

namespace test_support {

namespace {

// The pointers lead into `words`, which must outlive them unchanged. The null at the end is how
// exec finds the end of the list.
std::vector<char*> pointers_to(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (std::string& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

std::vector<std::string> environment_with(const std::vector<std::string>& additions) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) entries.emplace_back(*entry);
    entries.insert(entries.end(), additions.begin(), additions.end());
    return entries;
}

struct Pipe {
    UniqueFd read, write;
};

Pipe make_pipe() {
    int fds[2];
    // Close-on-exec keeps the pipe ends out of the new program. If it inherited the write end of
    // its own input, it would never see that input end.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

int status_of(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    // A program ended by a signal gets 128 plus its number, as in a shell: signal 9 gives 137.
    return 128 + WTERMSIG(wait_status);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& command,
                           const std::vector<std::string>& environment) {
    if (command.empty()) throw std::invalid_argument("no program to start");
    // Everything that allocates memory is prepared before the fork, because the child must not
    // allocate.
    std::vector<std::string> words = command;
    std::vector<std::string> entries = environment_with(environment);
    std::vector<char*> argv = pointers_to(words);
    std::vector<char*> envp = pointers_to(entries);
    // A program that has gone makes write() fail instead of ending the caller.
    signal(SIGPIPE, SIG_IGN);
    Pipe to_child = make_pipe();
    Pipe from_child = make_pipe();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Only async-signal-safe calls from here on: the parent may have threads.
        signal(SIGPIPE, SIG_DFL);
        // The copies made by dup2 do not carry the close-on-exec flag, so 0 and 1 survive the
        // exec.
        dup2(to_child.read.get(), 0);
        dup2(from_child.write.get(), 1);
        execvpe(argv[0], argv.data(), envp.data());
        // Reached only when the exec fails. _exit skips the exit handlers and buffered output
        // copied from the parent.
        _exit(127);
    }
    // The child's two ends close on return. If the parent kept the write end of the output,
    // reading would never reach its end.
    input_ = std::move(to_child.write);
    output_ = std::move(from_child.read);
}

ChildProcess::~ChildProcess() {
    if (pid_ <= 0) return;
    end_program(pid_);
    expect_clean_wrapper_report(pid_);
}

bool ChildProcess::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(input_.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool ChildProcess::fill() {
    char chunk[4096];
    ssize_t n;
    do {
        n = ::read(output_.get(), chunk, sizeof chunk);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    pending_.append(chunk, static_cast<size_t>(n));
    return true;
}

// Keeps the newline. A last line without one is returned as it is, and an empty string means the
// output has ended.
std::string ChildProcess::read_line() {
    size_t end;
    while ((end = pending_.find('\n')) == std::string::npos && fill()) {
    }
    const size_t taken = end == std::string::npos ? pending_.size() : end + 1;
    std::string line = pending_.substr(0, taken);
    pending_.erase(0, taken);
    return line;
}

std::string ChildProcess::read_all() {
    while (fill()) {
    }
    return std::exchange(pending_, std::string());
}

int ChildProcess::wait() {
    int wait_status = 0;
    while (waitpid(pid_, &wait_status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    expect_clean_wrapper_report(pid_);
    // The number may be reused once the process is reaped, so it is forgotten here and the
    // destructor cannot signal a stranger.
    pid_ = -1;
    return status_of(wait_status);
}

int ChildProcess::stop(int signal) {
    ::kill(pid_, signal);
    return wait();
}

}  // namespace test_support

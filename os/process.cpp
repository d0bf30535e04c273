// SPDX-License-Identifier: MIT
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "exact_io.h"
#include "terminal.h"

namespace os {
namespace {

using Clock = std::chrono::steady_clock;

// The steady clock keeps a deadline true when the wall time is changed.
Clock::time_point deadline_after(std::optional<milliseconds> timeout) {
    return timeout ? Clock::now() + *timeout : Clock::time_point::max();
}

// The pointers lead into `words`, which must stay alive and unchanged while they are used. The
// null at the end is how exec finds the end of the list.
std::vector<char*> pointers_to(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    pointers.reserve(words.size() + 1);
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

// Reads at most `most` bytes more into `into` once `fd` has some, unless
// `deadline` (max(): none) passes first; false at the end or the deadline.
bool read_more(int fd, std::string& into, Clock::time_point deadline, size_t most) {
    // A stream that is not held here has descriptor -1 and reads as ended.
    if (fd < 0) return false;
    int wait = -1;
    if (deadline != Clock::time_point::max()) {
        // The cast drops fractions, so 0.9 ms left counts as none. A timeout of 0 therefore reads
        // nothing new, even when bytes are waiting.
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        wait = static_cast<int>(left.count());
    }
    pollfd ready{fd, POLLIN, 0};
    int polled;
    while ((polled = poll(&ready, 1, wait)) < 0 && errno == EINTR) {
    }
    if (polled <= 0) return false;
    char chunk[4096];
    const ssize_t n = read_some(fd, chunk, std::min(sizeof chunk, most));
    // On a terminal's master, Linux reports EIO once the other end has closed, so an error counts
    // as the end of the output as well.
    if (n <= 0) return false;
    into.append(chunk, static_cast<size_t>(n));
    return true;
}

}  // namespace

// The child's ends of its streams, and the spawn's actions setting them up.
class Process::Spawn {
  public:
    Spawn() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
    }
    ~Spawn() {
        posix_spawnattr_destroy(&attributes_);
        posix_spawn_file_actions_destroy(&actions_);
    }
    // A copy would destroy the same spawn actions and attributes twice.
    Spawn(const Spawn&) = delete;
    Spawn& operator=(const Spawn&) = delete;

    int first_on_terminal = -1;  // the child's first descriptor on the terminal

    // The child's descriptor `fd` becomes `end` (kept open until the start).
    void use(int fd, UniqueFd end) {
        // This only records the descriptor's number for the spawn, so `end` must stay open until
        // then. The duplicate loses close-on-exec, and so the child keeps `fd` but not the
        // original.
        posix_spawn_file_actions_adddup2(&actions_, end.get(), fd);
        kept_.push_back(std::move(end));
    }
    // `end` stays open until the start, and is not the child's.
    void keep(UniqueFd end) { kept_.push_back(std::move(end)); }
    void open(int fd, const std::string& path, int flags) {
        posix_spawn_file_actions_addopen(&actions_, fd, path.c_str(), flags, 0644);
    }
    void close(int fd) { posix_spawn_file_actions_addclose(&actions_, fd); }
    void copy(int from, int fd) { posix_spawn_file_actions_adddup2(&actions_, from, fd); }
    void change_folder(const std::string& folder) {
        posix_spawn_file_actions_addchdir_np(&actions_, folder.c_str());
    }
    void set_flags(short flags, const sigset_t& defaults) {
        // The set takes effect only if `flags` holds POSIX_SPAWN_SETSIGDEF.
        posix_spawnattr_setsigdefault(&attributes_, &defaults);
        posix_spawnattr_setflags(&attributes_, flags);
    }
    int spawn(pid_t& pid, std::vector<char*>& argv, std::vector<char*>& envp) {
        return posix_spawnp(&pid, argv[0], &actions_, &attributes_, argv.data(), envp.data());
    }

  private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
    std::vector<UniqueFd> kept_;
};

int exit_status_of(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    // SIGKILL, number 9, gives 137.
    return 128 + WTERMSIG(wait_status);
}

std::optional<int> wait_for(pid_t pid, std::optional<milliseconds> timeout, long* peak_kib) {
    const auto deadline = deadline_after(timeout);
    // With a timeout the child is polled every 5 ms; without one wait4() blocks, so it never
    // returns 0 and the deadline goes unused.
    const int flags = timeout ? WNOHANG : 0;
    for (int status = 0;;) {
        rusage usage{};
        const pid_t ended = wait4(pid, &status, flags, &usage);
        if (ended == pid && peak_kib) *peak_kib = usage.ru_maxrss;
        if (ended == pid) return exit_status_of(status);
        if (ended < 0 && errno != EINTR) return -1;  // not our child, or reaped already
        // The deadline is looked at after the child, so a timeout of 0 still makes one real check,
        // which running() relies on.
        if (ended == 0 && Clock::now() >= deadline) return std::nullopt;
        if (ended == 0) std::this_thread::sleep_for(milliseconds(5));
    }
}

int end_process(pid_t pid, milliseconds grace, bool group) {
    // kill() takes a negative number as a process group.
    const pid_t target = group ? -pid : pid;
    ::kill(target, SIGTERM);
    if (const std::optional<int> status = wait_for(pid, grace)) return *status;
    ::kill(target, SIGKILL);
    // Without a timeout wait_for() never returns none, so there is a value to take.
    return *wait_for(pid);
}

pid_t fork_running(const std::function<int()>& body) {
    const pid_t pid = fork();
    // _exit() skips the exit handlers and the flushing of stdio buffers inherited from the parent,
    // which would otherwise happen in both processes.
    if (pid == 0) _exit(body());
    return pid;
}

Process::Process(Launch launch) : launch_(std::move(launch)) {
    start();
    // With a status already set, wait(), stop(), end() and the destructor leave pid_ alone; kill()
    // on -1 would signal every process the caller may signal.
    if (pid_ <= 0) status_ = 127;
}

void Process::start() {
    // A program that has gone makes write() fail instead of ending the caller.
    static_cast<void>(signal(SIGPIPE, SIG_IGN));
    if (launch_.command.empty()) return;
    // At the end of start() this closes the caller's copies of the child's ends. If the write end
    // of an output pipe stayed open here, read_all() would never see the end.
    Spawn spawn;
    for (int fd = 0; fd < 3; ++fd) {
        if (!set_up(fd, spawn)) return;
    }
    // The actions run in the order recorded, so the files above are opened from the caller's
    // folder before the child leaves it.
    if (!launch_.folder.empty()) spawn.change_folder(launch_.folder);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so the caller's SIG_IGN would otherwise reach
    // the program.
    sigaddset(&defaults, SIGPIPE);
    // A new session also makes the child the leader of its process group, which end_process()
    // needs when it signals the group.
    const int session = spawn.first_on_terminal >= 0 ? POSIX_SPAWN_SETSID : 0;
    spawn.set_flags(static_cast<short>(POSIX_SPAWN_SETSIGDEF | session), defaults);
    std::vector<std::string> words = launch_.command;
    std::vector<std::string> entries = environment_with(launch_.environment);
    std::vector<char*> argv = pointers_to(words);
    std::vector<char*> envp = pointers_to(entries);
    // A failed spawn returns an error number and leaves the pid unspecified, hence the reset to
    // -1.
    if (spawn.spawn(pid_, argv, envp) != 0) pid_ = -1;
}

bool Process::set_up(int fd, Spawn& spawn) {
    switch (launch_.streams[fd]) {
        case Stream::inherit:
            return true;
        case Stream::pipe: {
            // Both ends are close-on-exec, so the child does not hold the caller's end. If it kept
            // the write end of its own input, close_input() would not end that input.
            std::optional<Pipe> pipe = make_pipe();
            if (!pipe) return false;
            spawn.use(fd, std::move(fd == 0 ? pipe->read : pipe->write));
            (fd == 0   ? input_
             : fd == 1 ? output_
                       : error_) = std::move(fd == 0 ? pipe->write : pipe->read);
            return true;
        }
        case Stream::terminal:
            return set_up_terminal(fd, spawn);
        case Stream::null:
            spawn.open(fd, "/dev/null", O_RDWR);
            return true;
        case Stream::closed:
            spawn.close(fd);
            return true;
        case Stream::file:
            spawn.open(fd, launch_.files[fd], fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC);
            return true;
    }
    return false;
}

bool Process::set_up_terminal(int fd, Spawn& spawn) {
    // Later streams duplicate the first one, so a program with all three on the terminal shares
    // one open of it.
    if (spawn.first_on_terminal >= 0) {
        spawn.copy(spawn.first_on_terminal, fd);
        return true;
    }
    std::optional<TerminalPair> pair = open_terminal_pair(launch_.terminal);
    if (!pair) return false;
    // Nothing has been stored yet, so a refusal closes both ends with `pair` and leaves terminal_
    // empty.
    if (launch_.prepare_terminal && !launch_.prepare_terminal(pair->slave_path)) return false;
    terminal_ = std::move(pair->master);
    terminal_path_ = pair->slave_path;
    // Opened by the program once it has made its session, the terminal becomes
    // its controlling one. The slave stays open here until then, so that the
    // line keeps its state.
    spawn.open(fd, pair->slave_path, O_RDWR);
    spawn.keep(std::move(pair->slave));
    spawn.first_on_terminal = fd;
    return true;
}

Process::~Process() {
    // This can block for the whole grace period, and then until the killed program is reaped.
    if (pid_ > 0 && !status_) end();
}

// Both callers test status_ first, so when_ended runs at most once, and not at all for a program
// that failed to start. The status is set before the call.
void Process::reaped(int status) {
    status_ = status;
    if (launch_.when_ended) launch_.when_ended(pid_);
}

bool Process::send(std::string_view bytes) const {
    // The one master end carries both directions, so output_fd() may return this same descriptor.
    const int fd = launch_.streams[0] == Stream::terminal ? terminal_.get() : input_.get();
    return fd >= 0 && write_all(fd, bytes);
}

int Process::output_fd() const {
    return launch_.streams[1] == Stream::terminal ? terminal_.get() : output_.get();
}

bool Process::fill(Clock::time_point deadline, size_t most) {
    return read_more(output_fd(), pending_, deadline, most);
}

std::string Process::read_line(std::optional<milliseconds> timeout) {
    const auto deadline = deadline_after(timeout);
    size_t end;
    // Buffered text is searched first, so a line already here is returned without waiting. If
    // "a\nb" has come, "a\n" is returned and "b" stays for the next read.
    while ((end = pending_.find('\n')) == std::string::npos && fill(deadline, SIZE_MAX)) {
    }
    const size_t taken = end == std::string::npos ? pending_.size() : end + 1;
    std::string line = pending_.substr(0, taken);
    pending_.erase(0, taken);
    return line;
}

std::string Process::read_all(std::optional<milliseconds> timeout) {
    const auto deadline = deadline_after(timeout);
    while (fill(deadline, SIZE_MAX)) {
    }
    return std::exchange(pending_, std::string());
}

std::string Process::read_bytes(size_t count, milliseconds timeout) {
    const auto deadline = deadline_after(timeout);
    // Only the missing bytes are asked for: with 4 of 10 pending, at most 6 more are read. An
    // earlier read_line() may have left more than `count`, and the surplus stays.
    while (pending_.size() < count && fill(deadline, count - pending_.size())) {
    }
    const size_t taken = std::min(count, pending_.size());
    std::string bytes = pending_.substr(0, taken);
    pending_.erase(0, taken);
    return bytes;
}

std::string Process::read_stderr(milliseconds wait) const {
    // Error output is not buffered between calls, so each call returns only what it read itself.
    std::string out;
    const auto deadline = Clock::now() + wait;
    while (read_more(error_.get(), out, deadline, SIZE_MAX)) {
    }
    return out;
}

std::optional<int> Process::wait_exit(std::optional<milliseconds> timeout) {
    if (!status_) {
        // The peak memory is recorded on this path alone; end() reaps without asking for it.
        if (const std::optional<int> status = wait_for(pid_, timeout, &peak_kib_)) reaped(*status);
    }
    return status_;
}

int Process::stop(int signal) {
    // Only the program itself is signalled, not its group, and the wait has no limit, so a program
    // that ignores the signal blocks the caller.
    if (!status_) ::kill(pid_, signal);
    return wait();
}

int Process::end() {
    // A repeated call skips this and returns the stored status.
    if (!status_) reaped(end_process(pid_, launch_.grace, launch_.end_group));
    return *status_;
}

}  // namespace os

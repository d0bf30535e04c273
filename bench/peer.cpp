#include "peer.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "placement.h"

namespace bench {
namespace {

termios serial_like_terminal() {
    termios settings{};
    cfmakeraw(&settings);
    settings.c_lflag |= ICANON;
    settings.c_iflag |= ICRNL;
    settings.c_cflag |= CS8 | CREAD;
    settings.c_cc[VEOF] = 4;
    return settings;
}

// The program's two ends (stdin, stdout) and the peer's two ends.
struct Ends {
    int program_in = -1, program_out = -1, peer_out = -1, peer_in = -1;
};

bool open_ends(Line line, Ends& ends) {
    if (line == Line::pty) {
        int master = -1, slave = -1;
        termios settings = serial_like_terminal();
        if (openpty(&master, &slave, nullptr, &settings, nullptr) != 0) return false;
        fcntl(master, F_SETFD, FD_CLOEXEC);
        ends = {slave, slave, master, dup(master)};
        return true;
    }
    int to_program[2], from_program[2];
    if (pipe2(to_program, O_CLOEXEC) != 0) return false;
    if (pipe2(from_program, O_CLOEXEC) != 0) {
        close(to_program[0]);
        close(to_program[1]);
        return false;
    }
    ends = {to_program[0], from_program[1], to_program[1], from_program[0]};
    return true;
}

// posix_spawn rather than fork: the start costs the same whatever the size of
// the benchmark process, so that the time to a first line is the program's own.
pid_t spawn(const std::string& program, const std::string& folder, const Ends& ends, Line line) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, ends.program_in, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends.program_out, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    if (line == Line::pty) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv, environ) != 0) pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace

Peer::Peer(const std::string& program, const std::string& folder, Line line, int cpu) {
    Ends ends;
    if (!open_ends(line, ends)) return;
    pid_ = spawn(program, folder, ends, line);
    if (pid_ > 0) pin(pid_, cpu);
    close(ends.program_in);
    if (ends.program_out != ends.program_in) close(ends.program_out);
    to_program_ = ends.peer_out;
    from_program_ = ends.peer_in;
}

Peer::~Peer() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (to_program_ >= 0) close(to_program_);
    if (from_program_ >= 0) close(from_program_);
}

bool Peer::send(std::string_view bytes) const {
    while (!bytes.empty()) {
        const ssize_t n = write(to_program_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string_view Peer::read_line() {
    size_t have = 0;
    while (have == 0 || buffer_[have - 1] != '\n') {
        const ssize_t n = read(from_program_, buffer_.data() + have, buffer_.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || have + static_cast<size_t>(n) == buffer_.size()) return {};
        have += static_cast<size_t>(n);
    }
    return {buffer_.data(), have};
}

long peak_resident_kib(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE* status = std::fopen(path.c_str(), "r");
    if (!status) return -1;
    long kib = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    }
    std::fclose(status);
    return kib;
}

}  // namespace bench

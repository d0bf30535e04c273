#include "line.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "os/exact_io.h"
#include "os/terminal.h"

namespace remote {
namespace {

struct LineSpeed {
    int bits_per_second;
    speed_t constant;
};

constexpr std::array<LineSpeed, 9> kLineSpeeds{{
    {300, B300},
    {1200, B1200},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
}};

std::string failed(const std::string& what) { return what + ": " + std::strerror(errno); }

// The slave as the bridge's line is deployed; a bridge with a speed setting
// then turns echo off and CR into a line end once more.
void set_up_as_serial_line(termios& t) {
    t.c_iflag &= ~tcflag_t{BRKINT | IXON | IXOFF | INLCR | IGNCR | ISTRIP};
    t.c_iflag |= ICRNL;
    t.c_oflag &= ~tcflag_t{OPOST};
    t.c_lflag &= ~tcflag_t{ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN};
    t.c_lflag |= ICANON;
    t.c_cflag |= CLOCAL | CREAD | CS8;
    t.c_cc[VEOF] = _POSIX_VDISABLE;
}

[[noreturn]] void start_child(const std::string& command, const std::string& slave_path) {
    setsid();
    const int slave = ::open(slave_path.c_str(), O_RDWR);  // becomes the controlling terminal
    termios t{};
    if (slave < 0 || tcgetattr(slave, &t) != 0) _exit(127);
    set_up_as_serial_line(t);
    if (tcsetattr(slave, TCSANOW, &t) != 0) _exit(127);
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    if (slave > STDERR_FILENO) close(slave);
    static_cast<void>(signal(SIGPIPE, SIG_DFL));
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
}

// The started program's process group, for the signal handler.
volatile sig_atomic_t started_group = 0;

// Ctrl-C, SIGTERM or a closed terminal end the started program with us; the
// program has a session of its own, so it would not see them otherwise.
extern "C" void end_started_program(int signal_number) {
    if (started_group > 0) kill(-started_group, SIGTERM);
    static_cast<void>(signal(signal_number, SIG_DFL));
    static_cast<void>(raise(signal_number));
}

void end_started_program_on_signals() {
    struct sigaction action {};
    action.sa_handler = end_started_program;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        static_cast<void>(sigaction(signal_number, &action, nullptr));
    }
}

std::string how_it_ended(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
    return "ended";
}

}  // namespace

std::optional<speed_t> speed_constant(int bits_per_second) {
    const auto* row = std::find_if(kLineSpeeds.begin(), kLineSpeeds.end(), [&](const LineSpeed& s) {
        return s.bits_per_second == bits_per_second;
    });
    if (row == kLineSpeeds.end()) return std::nullopt;
    return row->constant;
}

Line Line::device(const std::string& path, std::optional<int> speed, bool flush) {
    Line line;
    // Without O_NONBLOCK the open would wait for the modem's carrier.
    os::UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    termios t{};
    if (fd.get() < 0) {
        line.error_ = failed("cannot open " + path);
    } else if (tcgetattr(fd.get(), &t) != 0) {
        line.error_ = failed(path + " is not a serial line");
    } else {
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        if (speed) {
            cfsetispeed(&t, *speed_constant(*speed));
            cfsetospeed(&t, *speed_constant(*speed));
        }
        if (tcsetattr(fd.get(), TCSANOW, &t) != 0) {
            line.error_ = failed("cannot set up " + path);
        } else {
            if (flush) tcflush(fd.get(), TCIFLUSH);
            fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
            line.fd_ = std::move(fd);
        }
    }
    return line;
}

Line Line::run(const std::string& command) {
    Line line;
    std::optional<os::TerminalPair> pair = os::open_terminal_pair();
    if (!pair) {
        line.error_ = failed("cannot make a pseudo-terminal pair");
        return line;
    }
    line.slave_path_ = pair->slave_path;
    line.child_ = fork();
    if (line.child_ < 0) {
        line.error_ = failed("cannot start " + command);
        return line;
    }
    if (line.child_ == 0) start_child(command, line.slave_path_);
    started_group = line.child_;
    end_started_program_on_signals();
    line.fd_ = std::move(pair->master);
    return line;
}

Line::~Line() {
    if (child_ > 0) finish(std::chrono::milliseconds(0));
}

bool Line::write_all(std::string_view bytes) const { return os::write_all(fd_.get(), bytes); }

std::string Line::finish(std::chrono::milliseconds patience) {
    if (child_ <= 0) return "";
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + patience;
    int status = 0;
    const auto ended = [&] { return waitpid(child_, &status, WNOHANG) == child_; };
    bool done = ended();
    // Unread input waits in the slave's queue; a moment more lets the program
    // serve the last line it read.
    const os::UniqueFd slave(
        ::open(slave_path_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    for (int unread = 1; !done && slave.get() >= 0 && Clock::now() < deadline;) {
        if (ioctl(slave.get(), FIONREAD, &unread) != 0 || unread == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        done = ended();
    }
    if (!done && patience.count() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        done = ended();
    }
    started_group = 0;
    std::string result = done ? how_it_ended(status) : "";
    if (!done) {
        kill(-child_, SIGTERM);
        for (int i = 0; i < 300 && !(done = ended()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!done) {
            kill(-child_, SIGKILL);
            waitpid(child_, &status, 0);
        }
    }
    child_ = -1;
    return result;
}

}  // namespace remote

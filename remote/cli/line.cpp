// SPDX-License-Identifier: MIT
#include "line.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

#include "os/exact_io.h"
#include "serial_line/line_speeds.h"

namespace remote {
namespace {

using std::chrono::milliseconds;

// contrib/serial-line.stty without its comments, compiled in.
constexpr char kSerialLineFlags[] = TOLVANEX_SERIAL_LINE_FLAGS;

std::string failed(const std::string& what) { return what + ": " + std::strerror(errno); }

// Sets the terminal at `path` up as the deployed serial line, as the unit and
// the inittab line do: stty with the shipped flags.
bool set_up_as_serial_line(const std::string& path, std::string& why) {
    std::vector<std::string> command = {"stty", "-F", path};
    std::istringstream flags(kSerialLineFlags);
    for (std::string flag; flags >> flag;) command.push_back(flag);
    os::Process stty(os::Launch{
        .command = command,
        .streams = {os::Stream::null, os::Stream::null, os::Stream::inherit},
        .grace = milliseconds(1000),
    });
    const std::optional<int> status = stty.wait_exit(milliseconds(10000));
    if (!status) {
        why = "cannot set the pseudo-terminal up: stty hangs";
    } else if (*status != 0) {
        why =
            "cannot set the pseudo-terminal up: stty ended with status " + std::to_string(*status);
    }
    return why.empty();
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
    if (status > 128 && status < 128 + NSIG)
        return std::string("signal ") + strsignal(status - 128);
    return "exit status " + std::to_string(status);
}

}  // namespace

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
            cfsetispeed(&t, *serial_line::speed_constant(*speed));
            cfsetospeed(&t, *serial_line::speed_constant(*speed));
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
    std::string why;
    line.started_ = std::make_unique<os::Process>(os::Launch{
        .command = {"/bin/sh", "-c", command},
        .streams = {os::Stream::terminal, os::Stream::terminal, os::Stream::inherit},
        .grace = milliseconds(3000),
        .prepare_terminal =
            [&](const std::string& path) { return set_up_as_serial_line(path, why); },
        .end_group = true,
    });
    if (!line.started_->started()) {
        line.error_ = why.empty() ? failed("cannot start " + command) : why;
        line.started_.reset();
        return line;
    }
    started_group = line.started_->pid();
    end_started_program_on_signals();
    return line;
}

Line::~Line() {
    if (started_) finish(milliseconds(0));
}

bool Line::write_all(std::string_view bytes) const { return os::write_all(fd(), bytes); }

std::string Line::finish(milliseconds patience) {
    if (!started_) return "";
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + patience;
    const auto ended = [&] { return started_->wait_exit(milliseconds(0)).has_value(); };
    bool done = ended();
    // Unread input waits in the slave's queue; a moment more lets the program
    // serve the last line it read.
    const os::UniqueFd slave(
        ::open(started_->terminal_path().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    for (int unread = 1; !done && slave.get() >= 0 && Clock::now() < deadline;) {
        if (ioctl(slave.get(), FIONREAD, &unread) != 0 || unread == 0) break;
        std::this_thread::sleep_for(milliseconds(10));
        done = ended();
    }
    if (!done && patience.count() > 0) {
        std::this_thread::sleep_for(milliseconds(200));
        done = ended();
    }
    started_group = 0;
    std::string result = done ? how_it_ended(*started_->wait_exit(milliseconds(0))) : "";
    if (!done) started_->end();
    started_.reset();
    return result;
}

}  // namespace remote

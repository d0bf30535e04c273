// SPDX-License-Identifier: MIT
#include "exclusive_line.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "output.h"

namespace bridge {
namespace {

volatile sig_atomic_t claimed_fd = -1;

void release_line() {
    if (claimed_fd >= 0) ioctl(claimed_fd, TIOCNXCL);
}

// SA_RESETHAND has put the default action back: the signal raised here ends
// the process as it would have, once the handler returns.
void release_line_and_end(int number) {
    release_line();
    static_cast<void>(raise(number));
}

void release_line_at_the_end() {
    static_cast<void>(std::atexit(release_line));
    struct sigaction action {};
    action.sa_handler = release_line_and_end;
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&action.sa_mask);
    for (const int number : {SIGTERM, SIGINT}) sigaction(number, &action, nullptr);
}

}  // namespace

void claim_line(int fd) {
    if (!isatty(fd)) return;
    if (ioctl(fd, TIOCEXCL) != 0) {
        write_formatted(STDERR_FILENO, "tolvanex: the line stays shared: TIOCEXCL: %s\n",
                        std::strerror(errno));
        return;
    }
    claimed_fd = fd;
    release_line_at_the_end();
}

}  // namespace bridge

// SPDX-License-Identifier: MIT
#include "terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace os {

std::optional<TerminalPair> open_terminal_pair(const std::optional<termios>& state) {
    // Both ends are opened close-on-exec, so no program that another thread
    // starts meanwhile inherits either.
    UniqueFd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    char path[128];
    if (!master || grantpt(master.get()) != 0 || unlockpt(master.get()) != 0 ||
        ptsname_r(master.get(), path, sizeof path) != 0) {
        return std::nullopt;
    }
    UniqueFd slave(::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave || (state && tcsetattr(slave.get(), TCSANOW, &*state) != 0)) return std::nullopt;
    return TerminalPair{std::move(master), std::move(slave), path};
}

}  // namespace os

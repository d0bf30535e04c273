#include "terminal.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace os {

std::optional<TerminalPair> open_terminal_pair(const std::optional<termios>& state) {
    int ends[2];
    termios settings = state.value_or(termios{});
    if (openpty(&ends[0], &ends[1], nullptr, state ? &settings : nullptr, nullptr) != 0) {
        return std::nullopt;
    }
    TerminalPair pair{UniqueFd(ends[0]), UniqueFd(ends[1]), {}};
    const char* path = ttyname(ends[1]);
    if (!path || fcntl(ends[0], F_SETFD, FD_CLOEXEC) != 0 ||
        fcntl(ends[1], F_SETFD, FD_CLOEXEC) != 0) {
        return std::nullopt;
    }
    pair.slave_path = path;
    return pair;
}

}  // namespace os

// SPDX-License-Identifier: MIT
// The serial line's descriptors may come non-blocking: a parent that set
// O_NONBLOCK on a shared pipe or terminal hands that on to its children. The
// bridge blocks all the same, by waiting for the descriptor here whenever a
// read or write finds it not ready (EAGAIN).
#pragma once

#include <poll.h>

#include <cerrno>

namespace bridge {

// After a transfer on `fd` failed with `error`: true when it was EAGAIN and
// `fd` has since become ready for `events` (or hung up or failed, which the
// next transfer reports), so the transfer is to be tried again.
inline bool waited_until_ready(int fd, int error, short events) {
    if (error != EAGAIN && error != EWOULDBLOCK) return false;
    pollfd ready{fd, events, 0};
    int polled;
    while ((polled = poll(&ready, 1, -1)) < 0 && errno == EINTR) {
    }
    return polled > 0;
}

}  // namespace bridge

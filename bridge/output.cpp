// SPDX-License-Identifier: MIT
#include "output.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "ready_wait.h"

namespace bridge {

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && (errno == EINTR || waited_until_ready(fd, errno, POLLOUT))) continue;
        if (n <= 0) return;
        // After a short write the loop goes on with the unsent rest.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

void write_formatted(int fd, const char* format, ...) {
    std::array<char, 256> text{};
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    if (length <= 0) return;
    // vsnprintf returns the length the full text would have had: for 300 characters the buffer
    // holds 255, and those are sent.
    write_all(fd, {text.data(), std::min(static_cast<size_t>(length), text.size() - 1)});
}

}  // namespace bridge

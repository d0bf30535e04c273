// SPDX-License-Identifier: MIT
#include "exact_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace os {
namespace {

// send() where the descriptor is a socket, so that a gone peer is an error
// rather than SIGPIPE; write() for anything else.
ssize_t write_some(int fd, const char* bytes, size_t size) {
    // The kind of descriptor is found by trying: a pipe, file or terminal answers ENOTSOCK without
    // taking any bytes, so write() can then send the same ones.
    const ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (sent >= 0 || errno != ENOTSOCK) return sent;
    return ::write(fd, bytes, size);
}

bool readable_within(int fd, std::chrono::milliseconds patience) {
    pollfd ready{fd, POLLIN, 0};
    int polled;
    while ((polled = ::poll(&ready, 1, static_cast<int>(patience.count()))) < 0 && errno == EINTR) {
    }
    // poll() also gives 1 for a hang-up or an error; the read that follows then reports it.
    return polled == 1;
}

}  // namespace

bool write_all(int fd, const void* bytes, size_t size) {
    const char* next = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t n = write_some(fd, next, size);
        if (n < 0 && errno == EINTR) continue;
        // A count of 0 has to end the loop too, since repeating it might never make progress.
        if (n <= 0) return false;
        next += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

ssize_t read_some(int fd, void* bytes, size_t size) {
    ssize_t n;
    do {
        n = ::read(fd, bytes, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

bool read_exactly(int fd, void* bytes, size_t size,
                  std::optional<std::chrono::milliseconds> patience) {
    char* next = static_cast<char*>(bytes);
    while (size > 0) {
        // The wait starts afresh before each read, so it limits silence and not the whole
        // transfer: with 100 ms, ten bytes coming 50 ms apart still succeed.
        if (patience && !readable_within(fd, *patience)) return false;
        const ssize_t n = read_some(fd, next, size);
        if (n <= 0) return false;
        next += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::optional<std::string> read_file(const std::string& path, size_t most) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char chunk[4096];
    ssize_t n = 0;
    // The smaller size keeps the text within `most`: for 5000 the first read asks for 4096 bytes
    // and, if it gets them, the next for 904. With `most` at 0 nothing is read and the text is
    // empty.
    while (text.size() < most &&
           (n = read_some(fd, chunk, std::min(sizeof chunk, most - text.size()))) > 0) {
        text.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    // Only a failed last read leaves n negative; what was gathered before it is then dropped.
    if (n < 0) return std::nullopt;
    return text;
}

}  // namespace os

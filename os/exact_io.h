// SPDX-License-Identifier: MIT
// Whole transfers on a descriptor: a short read or write is continued and an
// interrupted one retried, so the caller sees all of it or a failure.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace os {

// Writes all `size` bytes; false when the descriptor fails or takes nothing.
// On a socket a peer that has gone makes this fail, not raise SIGPIPE.
bool write_all(int fd, const void* bytes, size_t size);
inline bool write_all(int fd, std::string_view bytes) {
    return write_all(fd, bytes.data(), bytes.size());
}

// Reads exactly `size` bytes; false on an error, when the input ends first, or
// when no byte comes for `patience` (none: wait for ever).
bool read_exactly(int fd, void* bytes, size_t size,
                  std::optional<std::chrono::milliseconds> patience = std::nullopt);

// One read(2) of up to `size` bytes, retried when interrupted: the count, 0 at
// the end, -1 on an error.
ssize_t read_some(int fd, void* bytes, size_t size);

// The first `most` bytes of the file at `path` (opened close-on-exec); none
// when it cannot be read.
std::optional<std::string> read_file(const std::string& path, size_t most);

}  // namespace os

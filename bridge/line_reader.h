// SPDX-License-Identifier: MIT
// Reads the serial line one command line at a time.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace bridge {

// Splits what arrives on a descriptor into lines of at most 1023 bytes, each
// with its line end; a longer line comes out as consecutive pieces. On a
// terminal in canonical mode each read delivers one line, so a line costs one
// read; on a pipe several lines may arrive at once and are kept for later. A
// non-blocking descriptor is waited for, never taken to have ended.
class LineReader {
  public:
    static constexpr size_t kCapacity = 1024;
    static constexpr size_t kMaxLine = kCapacity - 1;

    explicit LineReader(int fd) : fd_(fd) {}

    // The next line; false at end of input or on a read error. The view stays
    // valid until the next call. It may hold any byte, NUL included.
    bool next(std::string_view& line);

  private:
    bool fill();

    int fd_;
    std::array<char, kCapacity> buffer_{};
    size_t start_ = 0;  // first byte not yet handed out
    size_t end_ = 0;    // one past the last byte read
    bool ended_ = false;
};

}  // namespace bridge

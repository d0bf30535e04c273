// SPDX-License-Identifier: MIT
#include "line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ready_wait.h"

namespace bridge {

bool LineReader::fill() {
    // Moving the unread bytes to the front makes room for the read but overwrites lines handed out
    // earlier. As next calls this with fewer than kMaxLine bytes pending, the read size is never
    // 0, which would look like end of input.
    if (start_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
    for (;;) {
        const ssize_t n = read(fd_, buffer_.data() + end_, kMaxLine - end_);
        if (n < 0 && (errno == EINTR || waited_until_ready(fd_, errno, POLLIN))) continue;
        if (n <= 0) return false;
        end_ += static_cast<size_t>(n);
        return true;
    }
}

bool LineReader::next(std::string_view& line) {
    for (;;) {
        const size_t pending = end_ - start_;
        const char* begin = buffer_.data() + start_;
        const void* newline = std::memchr(begin, '\n', std::min(pending, kMaxLine));
        size_t length = 0;
        if (newline) {
            length = static_cast<size_t>(static_cast<const char*>(newline) - begin) + 1;
        } else if (pending >= kMaxLine || (ended_ && pending > 0)) {
            length = std::min(pending, kMaxLine);
        } else if (ended_) {
            return false;
        }
        if (length > 0) {
            line = std::string_view(begin, length);
            start_ += length;
            return true;
        }
        // Loops once more after the end, so that a last line without a newline is still delivered
        // before false.
        if (!fill()) ended_ = true;
    }
}

}  // namespace bridge

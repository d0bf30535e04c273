// SPDX-License-Identifier: MIT
// Bytes queued at the back and taken from the front in constant time per byte
// on average: taking moves the front on, and the storage drops the taken bytes
// only once they make up half of it, so each byte is moved at most once more.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace simulator {

class ByteQueue {
  public:
    void append(std::string_view bytes) { bytes_.append(bytes); }
    // The queued bytes, oldest first.
    std::string_view front() const { return std::string_view(bytes_).substr(start_); }
    size_t size() const { return bytes_.size() - start_; }
    bool empty() const { return size() == 0; }
    // Drops the oldest `count` bytes, or all there are.
    void consume(size_t count) {
        start_ += std::min(count, size());
        if (start_ * 2 >= bytes_.size()) {
            bytes_.erase(0, start_);
            start_ = 0;
        }
    }

  private:
    std::string bytes_;
    size_t start_ = 0;  // bytes_ before it are taken
};

}  // namespace simulator

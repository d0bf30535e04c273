// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "os/unique_fd.h"

namespace test_support {

// Points a descriptor at a packet socket while it lives, so that every write(2)
// to it is kept as one packet: writes are told apart, not just their bytes.
class WriteCapture {
  public:
    explicit WriteCapture(int fd);
    ~WriteCapture();
    WriteCapture(const WriteCapture&) = delete;
    WriteCapture& operator=(const WriteCapture&) = delete;

    // Puts the descriptor back and hands over every write made so far, in order.
    std::vector<std::string> writes();

  private:
    void restore();

    int fd_;
    os::UniqueFd saved_;
    os::UniqueFd reader_;
};

// What a child process wrote to descriptors 1 and 2, one element per write.
struct ChildOutput {
    std::vector<std::string> out;
    std::vector<std::string> err;
    int exit_code = -1;  // 128 + the signal when a signal ended it
};

// Runs `body` in a forked child, with descriptor 0 = `input` when that is >= 0,
// and collects its writes once it has exited. The child exits with body's result.
ChildOutput run_in_child(const std::function<int()>& body, int input = -1);

}  // namespace test_support

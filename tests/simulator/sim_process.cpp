// SPDX-License-Identifier: MIT
#include "sim_process.h"

#include <thread>

#include "os/unix_socket.h"

namespace simulator_test {

bool answers(const std::string& path) { return static_cast<bool>(os::connect_unix(path)); }

bool wait_until_answering(const std::string& path, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!answers(path)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace simulator_test

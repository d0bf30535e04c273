// SPDX-License-Identifier: MIT
#pragma once

#include <poll.h>

#include "channel.h"
#include "shown.h"
#include "sim_process.h"
#include "tolvanex/daemon_client.h"

namespace simulator_test {

using test_support::shown;

inline void close_all_channels() {
    using tolvanex::Channel;
    for (Channel c : {Channel::control, Channel::notification, Channel::third, Channel::fourth}) {
        tolvanex::drop(c);
    }
}

// zuzov-sim running, with the client library's control channel open to it.
// Every channel slot starts and ends closed.
class SimClientTest : public SimProcessTest {
  protected:
    void SetUp() override {
        close_all_channels();
        ASSERT_TRUE(start());
        ASSERT_EQ(client_open(0), 1);
    }
    void TearDown() override { close_all_channels(); }
};

// Waits until `fd` has something to read, so that a blocking receive cannot hang a test.
inline bool readable_soon(int fd, int limit_ms = 5000) {
    pollfd p{fd, POLLIN, 0};
    return fd >= 0 && poll(&p, 1, limit_ms) == 1;
}

}  // namespace simulator_test

// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "channel.h"
#include "fake_daemon.h"
#include "shown.h"
#include "temp_dir.h"
#include "tolvanex/daemon_client.h"

namespace test_support {

// Every test of the library looks for its daemon in its own working folder,
// never on the build's path.
inline const int kTestSocketChosen = tolvanex_set_daemon_socket("dozizuze");

// A fresh temporary folder with a fake daemon listening on "dozizuze" in it,
// where the library looks. Every channel slot starts
// and ends closed and the side channels' state at its start values, so tests
// do not depend on running in separate processes.
class ClientTest : public ::testing::Test {
  protected:
    ClientTest() { reset_client(); }
    ~ClientTest() override { reset_client(); }

    static void reset_client() {
        using tolvanex::Channel;
        for (Channel c :
             {Channel::control, Channel::notification, Channel::third, Channel::fourth}) {
            tolvanex::drop(c);
        }
        tolvanex::fourth_channel_tag() = 0;
        tolvanex::request17_no_reply() = 0;
    }

    // Opens the control channel and waits until its registration is in.
    void open_control() {
        ASSERT_EQ(client_open(0), 1);
        ASSERT_TRUE(daemon.wait_for_records(0, 1));
    }

    // The records a connection got after its first `skip`.
    std::vector<DaemonMessage> records_after(int connection, size_t skip) const {
        auto all = daemon.records(connection);
        all.erase(all.begin(), all.begin() + static_cast<long>(std::min(skip, all.size())));
        return all;
    }

    static int32_t registration_value() { return static_cast<int32_t>(getpid()) + 1000; }

    TempDir dir;
    FakeDaemon daemon{"dozizuze"};
};

// Compares two records byte for byte, naming the bytes that differ.
inline ::testing::AssertionResult same_record(const DaemonMessage& expected,
                                              const DaemonMessage& actual) {
    const std::string difference = describe_difference(expected, actual);
    if (difference.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << difference;
}

}  // namespace test_support

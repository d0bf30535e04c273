// SPDX-License-Identifier: MIT
// zuzov-sim's own descriptors (its socket, every connection, its stop pipe)
// would not pass to a program it started, as /proc shows them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "descriptors.h"
#include "fake_daemon.h"
#include "os/unix_socket.h"
#include "program_command.h"
#include "sim_process.h"
#include "tolvanex/daemon_message.h"

using namespace simulator_test;

namespace {

class SimDescriptors : public SimProcessTest {};

TEST_F(SimDescriptors, EveryOneIsClosedOnExec) {
    if (test_support::program_command(ZUZOV_SIM_PATH).size() > 1) {
        GTEST_SKIP() << "an emulator or wrapper keeps descriptors of its own";
    }
    ASSERT_TRUE(start());
    const os::UniqueFd client = os::connect_unix(socket_path());
    DaemonMessage request = test_support::make_record(REQ_GET_LIST_COUNT);
    ASSERT_TRUE(test_support::send_record(client.get(), request));
    ASSERT_TRUE(test_support::receive_record(client.get(), request, std::chrono::seconds(5)));

    const pid_t pid = sim->pid();
    EXPECT_GE(test_support::open_descriptors(pid).size(), 3u + 4u)
        << "the standard three, the socket, this connection, the stop pipe's two ends";
    // What the test itself hands on passes through the simulator too: only its own count.
    std::vector<int> own = test_support::inherited_descriptors(pid);
    std::erase_if(own, [passed = test_support::inherited_descriptors(getpid())](int fd) {
        return std::find(passed.begin(), passed.end(), fd) != passed.end();
    });
    EXPECT_EQ(own, std::vector<int>{});
}

}  // namespace

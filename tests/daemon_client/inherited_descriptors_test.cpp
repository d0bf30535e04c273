// SPDX-License-Identifier: MIT
// A program that links the library and starts a helper must not hand it the
// daemon connections: every channel is closed on exec, as /proc shows it.
#include <unistd.h>

#include "client_fixture.h"
#include "descriptors.h"

using namespace test_support;
using tolvanex::Channel;

namespace {

TEST_F(ClientTest, EveryChannelIsClosedOnExec) {
    ASSERT_EQ(client_open(CLIENT_OPEN_NOTIFICATION), 1);
    third_command_83(1);  // opens the third channel on demand
    ASSERT_EQ(fourth_open(7), 1);
    for (Channel channel :
         {Channel::control, Channel::notification, Channel::third, Channel::fourth}) {
        const int fd = tolvanex::slot(channel);
        ASSERT_GE(fd, 0) << "channel " << static_cast<int>(channel);
        EXPECT_TRUE(closed_on_exec(getpid(), fd)) << "channel " << static_cast<int>(channel);
    }
}

}  // namespace

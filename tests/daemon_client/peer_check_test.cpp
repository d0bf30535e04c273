// SPDX-License-Identifier: MIT
#include "client_fixture.h"
#include "nobody_daemon.h"

using namespace test_support;

namespace {

using PeerCheck = NobodyDaemonTest;

TEST_F(PeerCheck, DaemonOfAnotherUserIsTreatedAsUnreachable) {
    EXPECT_EQ(client_open(0), 0);
    uint32_t peer_uid = 0;
    EXPECT_EQ(tolvanex_last_open_failure(&peer_uid), TOLVANEX_OPEN_UNTRUSTED_PEER);
    EXPECT_EQ(peer_uid, kNobody);
    char line[200];
    EXPECT_STREQ(tolvanex_describe_open_failure(line, sizeof line),
                 "the daemon socket dozizuze is served by uid 65534, which is not trusted");
    EXPECT_EQ(stop(), -1) << "control channel stays closed";
    client_close();
    // The child reports its total only after its connection ends, so this read has to follow the
    // close.
    EXPECT_EQ(daemon().bytes_received(), 0)
        << "nothing, not even the registration, goes to an untrusted peer";
    EXPECT_EQ(daemon().exit_status(), 0);
}

using PeerCheckOwnUser = ClientTest;

TEST_F(PeerCheckOwnUser, DaemonOfOurOwnUserIsAccepted) {
    ASSERT_EQ(client_open(0), 1);
    EXPECT_TRUE(daemon.wait_for_records(0, 1));
}

}  // namespace

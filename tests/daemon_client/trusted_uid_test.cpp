// SPDX-License-Identifier: MIT
// A library built to trust the daemon's own uid (here nobody's) talks to a
// daemon running under it.
#include "client_fixture.h"
#include "nobody_daemon.h"

using namespace test_support;

namespace {

using TrustedDaemonUid = NobodyDaemonTest;

TEST_F(TrustedDaemonUid, DaemonUnderTheNamedUidIsAccepted) {
    EXPECT_EQ(client_open(0), 1);
    EXPECT_EQ(tolvanex_last_open_failure(nullptr), TOLVANEX_OPEN_OK);
    // The stand-in echoes the request, so its reply carries status 0: a failure
    // status, 0, where a channel the check had refused would give -1.
    EXPECT_EQ(stop(), 0);
    client_close();
    EXPECT_EQ(daemon().bytes_received(), 2 * DAEMON_MESSAGE_SIZE)
        << "the registration and the request";
    EXPECT_EQ(daemon().exit_status(), 0);
}

}  // namespace

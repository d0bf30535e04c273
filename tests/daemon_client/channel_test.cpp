// SPDX-License-Identifier: MIT
#include <signal.h>
#include <sys/time.h>

#include <filesystem>
#include <thread>

#include "client_fixture.h"

using namespace test_support;
using namespace std::chrono_literals;

namespace {

TEST(ClientOpen, FailsWhenNothingListens) {
    TempDir dir;
    ASSERT_EQ(client_open(0), 0);
    EXPECT_EQ(simple_request(REQ_STOP, 0), -1) << "control channel must stay closed";
    EXPECT_EQ(notification_channel_fd(), -1);
}

using ChannelTest = ClientTest;

TEST_F(ChannelTest, RegistersControlChannelWithProcessIdPlus1000) {
    open_control();
    auto sent = daemon.records(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(same_record(make_record(REQ_REGISTER, registration_value()), sent[0]));
    EXPECT_EQ(daemon.bytes_received(0), size_t{DAEMON_MESSAGE_SIZE});
}

TEST_F(ChannelTest, SecondOpenSendsNothing) {
    open_control();
    // With the control channel already open, client_open succeeds at once and ignores the
    // notification flag, so no second connection appears.
    EXPECT_EQ(client_open(CLIENT_OPEN_NOTIFICATION), 1);
    EXPECT_EQ(daemon.connection_count(), 1);
    EXPECT_EQ(daemon.bytes_received(0), size_t{DAEMON_MESSAGE_SIZE});
    EXPECT_EQ(notification_channel_fd(), -1);
}

TEST_F(ChannelTest, FlagFourAloneActsLikeNoFlags) {
    ASSERT_EQ(client_open(CLIENT_OPEN_NOTIFICATION_EXTRA), 1);
    ASSERT_TRUE(daemon.wait_for_records(0, 1));
    EXPECT_EQ(daemon.connection_count(), 1);
    EXPECT_EQ(daemon.records(0).size(), 1u);
    EXPECT_EQ(notification_channel_fd(), -1);
}

TEST_F(ChannelTest, NotificationChannelGetsSwitchOnRegistrationAndExtra) {
    ASSERT_EQ(client_open(CLIENT_OPEN_NOTIFICATION | CLIENT_OPEN_NOTIFICATION_EXTRA), 1);
    // Three records are due on this connection, in a fixed order: switch on, register, then the
    // extra request that the second flag adds.
    ASSERT_TRUE(daemon.wait_for_records(1, 3));
    EXPECT_GE(notification_channel_fd(), 0);
    auto control = daemon.records(0);
    ASSERT_EQ(control.size(), 1u);
    EXPECT_TRUE(same_record(make_record(REQ_REGISTER, registration_value()), control[0]));
    auto notification = daemon.records(1);
    ASSERT_EQ(notification.size(), 3u);
    EXPECT_TRUE(same_record(make_record(REQ_NOTIFICATION, 1), notification[0]));
    EXPECT_TRUE(same_record(make_record(REQ_REGISTER, registration_value()), notification[1]));
    EXPECT_TRUE(same_record(make_record(REQ_NOTIFICATION_EXTRA, 1), notification[2]));
    EXPECT_EQ(daemon.bytes_received(1), 3u * DAEMON_MESSAGE_SIZE);
}

TEST_F(ChannelTest, RefusedNotificationChannelLeavesControlOpen) {
    // The control channel takes the one accepted connection. The open then reports 0 although that
    // channel stays usable, so a result of 0 does not mean that nothing was opened.
    daemon.accept_only(1);
    EXPECT_EQ(client_open(CLIENT_OPEN_NOTIFICATION), 0);
    EXPECT_EQ(notification_channel_fd(), -1);
    EXPECT_EQ(daemon.records(0).size(), 1u) << "control channel registered";
    EXPECT_EQ(client_open(CLIENT_OPEN_NOTIFICATION), 1) << "control already open";
    EXPECT_EQ(notification_channel_fd(), -1);
    EXPECT_EQ(stop(), 1) << "control channel still serves";
}

TEST_F(ChannelTest, CloseIsIdempotentAndLeavesOtherChannels) {
    ASSERT_EQ(client_open(CLIENT_OPEN_NOTIFICATION), 1);
    const int notification = notification_channel_fd();
    ASSERT_GE(notification, 0);
    EXPECT_EQ(client_close(), 1);
    EXPECT_EQ(client_close(), 1);
    EXPECT_EQ(notification_channel_fd(), notification);
    EXPECT_EQ(simple_request(REQ_COMMAND_13, 1), -1);
}

size_t open_descriptors() {
    // The iterator's own descriptor is counted too, in both readings alike.
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                             std::filesystem::directory_iterator()));
}

// Each open puts a new notification channel in the slot; the one it held is
// closed, not lost. The fake daemon in this process closes its ends as the
// client's go, so once it has caught up the count is no higher than where it
// started (the daemon may still have held the first cycle's ends then).
TEST_F(ChannelTest, ReopeningKeepsTheDescriptorCountFlat) {
    ASSERT_EQ(client_open(CLIENT_OPEN_NOTIFICATION), 1);
    client_close();
    // The baseline is taken after one full cycle, when the notification slot is already filled;
    // otherwise that one lasting descriptor would look like a leak.
    const size_t before = open_descriptors();
    constexpr int kCycles = 300;
    for (int i = 0; i < kCycles; ++i) {
        ASSERT_EQ(client_open(CLIENT_OPEN_NOTIFICATION), 1) << "cycle " << i;
        client_close();
    }
    // Two connections per cycle, the first cycle included: 2 * 301 = 602.
    ASSERT_TRUE(daemon.wait_for_connections(2 * (kCycles + 1)));
    size_t after = open_descriptors();
    // Gives the daemon's thread up to 500 * 10 ms, or 5 seconds, to close its ends.
    for (int wait = 0; wait < 500 && after > before; ++wait) {
        std::this_thread::sleep_for(10ms);
        after = open_descriptors();
    }
    EXPECT_LE(after, before) << "after " << kCycles << " opens and closes";
}

TEST_F(ChannelTest, ClosedSimpleRequestWritesNothing) {
    open_control();
    client_close();
    EXPECT_EQ(simple_request(REQ_COMMAND_13, 9), -1);
    EXPECT_EQ(daemon.bytes_received(0), size_t{DAEMON_MESSAGE_SIZE});
}

TEST_F(ChannelTest, SimpleRequestPutsValueInParam1AndNeedsStatus100) {
    open_control();
    // Only exactly 100 is success: the neighbours 99 and 101 and the negative -100 must all be
    // refused.
    for (int32_t status : {0, 99, 101, -100}) {
        daemon.script(0, {Reply::with_status(status)});
        EXPECT_EQ(simple_request(REQ_COMMAND_13, 9), 0) << "status " << status;
    }
    daemon.script(0, {Reply::ok()});
    EXPECT_EQ(simple_request(REQ_COMMAND_13, 9), 1);
    auto sent = records_after(0, 1);
    // Four refused requests and the accepted one: a failure status does not close the channel.
    ASSERT_EQ(sent.size(), 5u);
    for (const auto& record : sent) {
        EXPECT_TRUE(same_record(make_record(REQ_COMMAND_13, 0, 9), record));
    }
}

TEST_F(ChannelTest, ReplyInPiecesIsPutTogether) {
    open_control();
    for (size_t piece : {1, 7, 535}) {
        daemon.script(0, {Reply::ok().text("Jazz").in_pieces(piece)});
        EXPECT_EQ(shown(get_list_text(2)), "\"Jazz\"") << "pieces of " << piece;
    }
}

TEST_F(ChannelTest, ReplyCutShortIsAFailedReceive) {
    open_control();
    daemon.script(0, {Reply::ok().params(0, 5).cut(100)});
    EXPECT_EQ(get_list_count(), -1);
}

void ignore_alarm(int) {}

TEST_F(ChannelTest, ExchangeSurvivesInterruptingSignals) {
    open_control();
    struct sigaction action {};
    action.sa_handler = ignore_alarm;  // no SA_RESTART: blocked calls see EINTR
    sigaction(SIGALRM, &action, nullptr);
    // First fires after 5000 microseconds and then at that interval, so several signals arrive
    // while the client waits out the 100 ms before the reply.
    itimerval every_5ms{{0, 5000}, {0, 5000}};
    setitimer(ITIMER_REAL, &every_5ms, nullptr);
    daemon.script(0, {Reply::ok().params(0, 42).in_pieces(3).after(100ms)});
    const int32_t count = get_list_count();
    // A zero timer value disarms the alarm before anything else can be interrupted.
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    EXPECT_EQ(count, 42);
}

}  // namespace

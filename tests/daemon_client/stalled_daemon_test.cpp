// SPDX-License-Identifier: MIT
// A daemon that stops answering, with the opt-in time limit: the call fails as
// a failed receive does, its connection is closed so that a late reply cannot
// be taken for a later request's, and the next call opens it again.
#include <chrono>
#include <ostream>
#include <string>

#include "client_fixture.h"

using namespace test_support;
using namespace std::chrono_literals;
using tolvanex::Channel;

namespace {

constexpr int kLimitMs = 100;

int timeouts_seen = 0;
void count_timeout() { ++timeouts_seen; }

std::string described_failure() {
    char line[300];
    return tolvanex_describe_failure(line, sizeof line);
}

class StalledDaemonTest : public ClientTest {
  protected:
    StalledDaemonTest() {
        timeouts_seen = 0;
        tolvanex_set_timeout(kLimitMs);
        tolvanex_on_timeout(count_timeout);
    }
    ~StalledDaemonTest() override {
        tolvanex_set_timeout(0);
        tolvanex_on_timeout(nullptr);
    }
};

struct Stall {
    const char* name;
    Reply reply;        // to the first NUMLIST
    bool answers_late;  // the reply does come, after the limit
};

const Stall kStalls[] = {
    {"accepts_and_never_answers", Reply::none(), false},
    {"answers_half_a_record_and_stops", Reply::ok().params(0, 111).stall_after(268), false},
    {"answers_after_the_limit", Reply::ok().params(0, 111).after(3 * 1ms * kLimitMs), true},
};

void PrintTo(const Stall& stall, std::ostream* out) { *out << stall.name; }

class Stalls : public StalledDaemonTest, public ::testing::WithParamInterface<Stall> {};

TEST_P(Stalls, TheCallFailsInTimeAndTheNextOneGetsItsOwnReplyOnANewConnection) {
    open_control();
    daemon.script(0, {GetParam().reply});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(get_list_count(), -1) << "the failure value of a failed receive";
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 1ms * kLimitMs);
    EXPECT_LT(waited, 5s);
    EXPECT_EQ(tolvanex_last_failure(), TOLVANEX_FAILURE_TIMED_OUT);
    EXPECT_EQ(described_failure(), "the daemon on dozizuze did not answer within 100 ms");
    EXPECT_EQ(timeouts_seen, 1);
    EXPECT_EQ(tolvanex::slot(Channel::control), -1) << "the connection is closed";
    // The late reply has been sent (to the closed connection) before the next request.
    if (GetParam().answers_late) {
        ASSERT_TRUE(daemon.wait_for_answers(0, 2));
    }

    daemon.script(1, {Reply::ok(), Reply::ok().params(0, 222)});
    EXPECT_EQ(get_list_count(), 222);
    EXPECT_EQ(tolvanex_last_failure(), TOLVANEX_FAILURE_NONE);
    ASSERT_TRUE(daemon.wait_for_records(1, 2));
    const auto reopened = daemon.records(1);
    EXPECT_TRUE(same_record(make_record(REQ_REGISTER, registration_value()), reopened[0]));
    EXPECT_TRUE(same_record(make_record(REQ_GET_LIST_COUNT), reopened[1]));
    EXPECT_EQ(daemon.records(0).size(), 2u) << "nothing more on the old connection";
}

INSTANTIATE_TEST_SUITE_P(, Stalls, ::testing::ValuesIn(kStalls),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(StalledDaemonTest, ARegistrationThatNeverComesBackFailsTheOpen) {
    daemon.script(0, {Reply::none()});
    EXPECT_EQ(client_open(0), 0);
    EXPECT_EQ(tolvanex_last_open_failure(nullptr), TOLVANEX_OPEN_TIMED_OUT);
    EXPECT_EQ(tolvanex::slot(Channel::control), -1);
    EXPECT_EQ(timeouts_seen, 1);
}

TEST_F(StalledDaemonTest, WhileTheDaemonIsDownEachCallTriesAgainAndTheFirstAfterItReturnsWorks) {
    open_control();
    daemon.script(0, {Reply::none()});
    EXPECT_EQ(stop(), 0);
    ASSERT_EQ(tolvanex_set_daemon_socket("nowhere"), 1);
    EXPECT_EQ(stop(), -1) << "closed: the new connection cannot be made";
    EXPECT_EQ(tolvanex_last_failure(), TOLVANEX_FAILURE_NO_SOCKET);

    FakeDaemon back("dozizuze2");
    ASSERT_EQ(tolvanex_set_daemon_socket("dozizuze2"), 1);
    EXPECT_EQ(stop(), 1);
    EXPECT_TRUE(back.wait_for_records(0, 2));
    ASSERT_EQ(tolvanex_set_daemon_socket("dozizuze"), 1);
}

TEST_F(StalledDaemonTest, ANotificationChannelIsOpenedAgainAsItWasFirst) {
    ASSERT_EQ(client_open(CLIENT_OPEN_NOTIFICATION | CLIENT_OPEN_NOTIFICATION_EXTRA), 1);
    ASSERT_TRUE(daemon.wait_for_records(1, 3));
    daemon.script(1, {Reply::none()});
    EXPECT_EQ(notification_on(), 1) << "its reply is never examined";
    EXPECT_EQ(notification_channel_fd(), -1);

    EXPECT_EQ(notification_on(), 1);
    ASSERT_TRUE(daemon.wait_for_records(2, 4));
    const auto reopened = daemon.records(2);
    EXPECT_TRUE(same_record(make_record(REQ_NOTIFICATION, 1), reopened[0]));
    EXPECT_TRUE(same_record(make_record(REQ_REGISTER, registration_value()), reopened[1]));
    EXPECT_TRUE(same_record(make_record(REQ_NOTIFICATION_EXTRA, 1), reopened[2]));
    EXPECT_TRUE(same_record(make_record(REQ_NOTIFICATION, 1), reopened[3]));
}

TEST_F(ClientTest, WithoutALimitASlowReplyIsWaitedFor) {
    open_control();
    daemon.script(0, {Reply::ok().params(0, 9).after(300ms)});
    EXPECT_EQ(get_list_count(), 9);
    EXPECT_EQ(tolvanex_last_failure(), TOLVANEX_FAILURE_NONE);
}

TEST_F(ClientTest, AConnectionThatEndsMidReplyIsAShortReply) {
    open_control();
    daemon.script(0, {Reply::ok().cut(100)});
    EXPECT_EQ(get_list_count(), -1);
    EXPECT_EQ(tolvanex_last_failure(), TOLVANEX_FAILURE_SHORT_REPLY);
    EXPECT_EQ(described_failure(),
              "the daemon on dozizuze ended the connection before a whole reply");
}

TEST(Timeout, ANegativeLimitIsRefused) {
    EXPECT_EQ(tolvanex_set_timeout(-1), 0);
    EXPECT_EQ(tolvanex_set_timeout(0), 1);
}

}  // namespace

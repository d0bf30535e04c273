// SPDX-License-Identifier: MIT
// A daemon that stops answering, with the opt-in time limit: the call fails as
// a failed receive does, its connection is closed so that a late reply cannot
// be taken for a later request's, and the next call opens it again.
#include <fcntl.h>
#include <sys/socket.h>

#include <chrono>
#include <ostream>
#include <string>

#include "client_fixture.h"

using namespace test_support;
using namespace std::chrono_literals;
using tolvanex::Channel;

namespace {

// Serves as the limit, as the lower bound on the measured wait and, times three, as the delay of
// the late reply. The "100 ms" in the expected failure text is written out separately and has to
// change with it.
constexpr int kLimitMs = 100;

// Global because count_timeout takes no argument through which a fixture could be reached; the
// fixture's constructor zeroes it for each test.
int timeouts_seen = 0;
void count_timeout() { ++timeouts_seen; }

std::string described_failure() {
    char line[300];
    return tolvanex_describe_failure(line, sizeof line);
}

class StalledDaemonTest : public ClientTest {
  protected:
    // The limit and the callback are library settings that outlive the fixture object, so the
    // destructor undoes both. Left at 100 ms, the limit would fail
    // WithoutALimitASlowReplyIsWaitedFor, whose reply takes 300 ms, if it ran later in the same
    // process.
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

// Adds only the parameter interface, since StalledDaemonTest already brings in the gtest fixture
// base; TestWithParam would bring in a second one.
class Stalls : public StalledDaemonTest, public ::testing::WithParamInterface<Stall> {};

TEST_P(Stalls, TheCallFailsInTimeAndTheNextOneGetsItsOwnReplyOnANewConnection) {
    open_control();
    // Scripted after the open, so the stall meets the list request and not the registration.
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
        // Two answers: the registration's and the late one.
        ASSERT_TRUE(daemon.wait_for_answers(0, 2));
    }

    // Connection 1 is the reopened one: its first reply goes to the new registration, its second
    // to the request. The value 222 differs from the 111 of the stalled replies, so a leftover
    // reply could not pass for this one.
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
    // Scripted before the open, unlike in the other tests, so that the registration itself goes
    // unanswered.
    daemon.script(0, {Reply::none()});
    EXPECT_EQ(client_open(0), 0);
    EXPECT_EQ(tolvanex_last_open_failure(nullptr), TOLVANEX_OPEN_TIMED_OUT);
    EXPECT_EQ(tolvanex::slot(Channel::control), -1);
    EXPECT_EQ(timeouts_seen, 1);
}

TEST_F(StalledDaemonTest, WhileTheDaemonIsDownEachCallTriesAgainAndTheFirstAfterItReturnsWorks) {
    open_control();
    daemon.script(0, {Reply::none()});
    // The timed-out call gives 0, while the next gives -1 because no channel could be opened; the
    // two values tell the cases apart.
    EXPECT_EQ(stop(), 0);
    ASSERT_EQ(tolvanex_set_daemon_socket("nowhere"), 1);
    EXPECT_EQ(stop(), -1) << "closed: the new connection cannot be made";
    EXPECT_EQ(tolvanex_last_failure(), TOLVANEX_FAILURE_NO_SOCKET);

    FakeDaemon back("dozizuze2");
    ASSERT_EQ(tolvanex_set_daemon_socket("dozizuze2"), 1);
    EXPECT_EQ(stop(), 1);
    // The registration and the stop request, both on the new daemon's first connection.
    EXPECT_TRUE(back.wait_for_records(0, 2));
    ASSERT_EQ(tolvanex_set_daemon_socket("dozizuze"), 1);
}

TEST_F(StalledDaemonTest, ANotificationChannelIsOpenedAgainAsItWasFirst) {
    ASSERT_EQ(client_open(CLIENT_OPEN_NOTIFICATION | CLIENT_OPEN_NOTIFICATION_EXTRA), 1);
    // Opening sends three records on connection 1. Waiting for them keeps the silent reply
    // scripted next from being spent on one of them.
    ASSERT_TRUE(daemon.wait_for_records(1, 3));
    daemon.script(1, {Reply::none()});
    EXPECT_EQ(notification_on(), 1) << "its reply is never examined";
    // The return value does not show the timeout, so the closed descriptor is the evidence.
    EXPECT_EQ(notification_channel_fd(), -1);

    EXPECT_EQ(notification_on(), 1);
    // The three opening records again, then the request itself.
    ASSERT_TRUE(daemon.wait_for_records(2, 4));
    const auto reopened = daemon.records(2);
    EXPECT_TRUE(same_record(make_record(REQ_NOTIFICATION, 1), reopened[0]));
    EXPECT_TRUE(same_record(make_record(REQ_REGISTER, registration_value()), reopened[1]));
    EXPECT_TRUE(same_record(make_record(REQ_NOTIFICATION_EXTRA, 1), reopened[2]));
    EXPECT_TRUE(same_record(make_record(REQ_NOTIFICATION, 1), reopened[3]));
}

// A caller's own exchange on a descriptor the library handed out, whose reply
// comes after the limit: the library gives that channel up as its own calls
// do, so the next call that uses it gets its own reply on a new connection.
struct LateOnHandedOut {
    const char* name;
    void (*open)();  // opens the side channel as connection 1
    int (*fd)();
    bool (*exchange)(int fd);
    int32_t (*next)();  // the next library call on that channel
};

void open_third() { ASSERT_EQ(third_command_83(1), 1); }
void open_fourth() { ASSERT_EQ(fourth_open(5), 1); }
void open_notification() { ASSERT_EQ(client_open(CLIENT_OPEN_NOTIFICATION), 1); }
bool exchange_99(int fd) {
    DaemonMessage message = make_record(99);
    return exchange_message(fd, &message);
}
bool register_again(int fd) {
    register_channel(fd);
    return tolvanex_last_failure() == TOLVANEX_FAILURE_NONE;
}

constexpr int32_t kOwnReply = 18;
constexpr int32_t kLateReply = 1004;

const LateOnHandedOut kHandedOut[] = {
    {"exchange_on_the_third", open_third, third_channel_fd, exchange_99,
     [] { return third_query_18(1, 2, "x"); }},
    {"registration_on_the_third", open_third, third_channel_fd, register_again,
     [] { return third_query_18(1, 2, "x"); }},
    {"exchange_on_the_fourth", open_fourth, fourth_channel_fd, exchange_99,
     [] { return fourth_open(5) == 1 ? kOwnReply : 0; }},
    {"exchange_on_the_notification_channel", open_notification, notification_channel_fd,
     exchange_99, [] { return notification_on() == 1 ? kOwnReply : 0; }},
};

void PrintTo(const LateOnHandedOut& row, std::ostream* out) { *out << row.name; }

class HandedOut : public StalledDaemonTest,
                  public ::testing::WithParamInterface<LateOnHandedOut> {};

TEST_P(HandedOut, ALateReplyIsNeverTakenForTheNextRequests) {
    const LateOnHandedOut& row = GetParam();
    daemon.set_responder(
        [](int, const DaemonMessage&) { return Reply::ok().params(0, kOwnReply); });
    if (row.open != open_notification) open_control();
    row.open();
    ASSERT_TRUE(daemon.wait_for_answers(1, 2));
    daemon.script(1, {Reply::ok().params(0, kLateReply).after(3 * 1ms * kLimitMs)});

    EXPECT_FALSE(row.exchange(row.fd()));
    EXPECT_EQ(tolvanex_last_failure(), TOLVANEX_FAILURE_TIMED_OUT);
    EXPECT_EQ(timeouts_seen, 1);
    EXPECT_EQ(row.fd(), -1) << "given up as the library's own calls give it up";
    ASSERT_TRUE(daemon.wait_for_answers(1, 3)) << "the late reply has gone out";

    EXPECT_EQ(row.next(), kOwnReply);
    EXPECT_GE(row.fd(), 0) << "opened again";
    EXPECT_EQ(daemon.connection_count(), 3);
}

INSTANTIATE_TEST_SUITE_P(, HandedOut, ::testing::ValuesIn(kHandedOut),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(StalledDaemonTest, ADescriptorOfTheCallersOwnStaysOpen) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const os::UniqueFd ours(pair[0]), peer(pair[1]);
    EXPECT_FALSE(exchange_99(ours.get()));
    EXPECT_EQ(tolvanex_last_failure(), TOLVANEX_FAILURE_TIMED_OUT);
    EXPECT_GE(fcntl(ours.get(), F_GETFD), 0);
}

// Requests that get no reply, to a daemon that has stopped reading: once the
// connection's buffer is full, a post gives up within the limit, the channel
// is given up, and the next post goes out on a new connection.
struct StoppedReader {
    const char* name;
    Channel channel;
    int (*post)();
    DaemonMessage posted;
};

const StoppedReader kStoppedReaders[] = {
    {"third_post_19", Channel::third, [] { return third_post_19("p"); },
     make_record(19, 0, 0, 0, 0, "p")},
    {"third_post_57", Channel::third, [] { return third_post_57("p"); },
     make_record(57, 0, 0, 0, 0, "p")},
    {"command_17_after_80", Channel::control, [] { return command_17(4); },
     make_record(17, 0, 0, 0, 4)},
};

void PrintTo(const StoppedReader& row, std::ostream* out) { *out << row.name; }

class Posts : public StalledDaemonTest, public ::testing::WithParamInterface<StoppedReader> {};

TEST_P(Posts, KeepToTheLimitWhenTheDaemonStopsReading) {
    const StoppedReader& row = GetParam();
    tolvanex::request17_no_reply() = 1;
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const os::UniqueFd never_read(pair[1]);
    // A send that blocked for ever before would end the loop here after a second.
    const timeval guard{1, 0};
    ASSERT_EQ(setsockopt(pair[0], SOL_SOCKET, SO_SNDTIMEO, &guard, sizeof guard), 0);
    tolvanex::slot(row.channel) = pair[0];

    const auto start = std::chrono::steady_clock::now();
    int posts = 0;
    while (timeouts_seen == 0 && std::chrono::steady_clock::now() - start < 30s) {
        ASSERT_EQ(row.post(), 1) << "a post's result for a record that did not go out";
        ++posts;
    }
    EXPECT_EQ(timeouts_seen, 1) << "after " << posts << " posts";
    EXPECT_EQ(tolvanex_last_failure(), TOLVANEX_FAILURE_TIMED_OUT);
    EXPECT_EQ(tolvanex::slot(row.channel), -1);

    EXPECT_EQ(row.post(), 1);
    ASSERT_TRUE(daemon.wait_for_records(0, 2));
    const auto sent = daemon.records(0);
    EXPECT_TRUE(same_record(make_record(REQ_REGISTER, registration_value()), sent[0]));
    EXPECT_TRUE(same_record(row.posted, sent[1]));
}

INSTANTIATE_TEST_SUITE_P(, Posts, ::testing::ValuesIn(kStoppedReaders),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ClientTest, WithoutALimitASlowReplyIsWaitedFor) {
    open_control();
    daemon.script(0, {Reply::ok().params(0, 9).after(300ms)});
    EXPECT_EQ(get_list_count(), 9);
    EXPECT_EQ(tolvanex_last_failure(), TOLVANEX_FAILURE_NONE);
}

TEST_F(ClientTest, AConnectionThatEndsMidReplyIsAShortReply) {
    open_control();
    // Here the connection ends instead of falling silent, so the failure is reported without any
    // time limit being set.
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

// SPDX-License-Identifier: MIT
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <thread>

#include "request_outcomes.h"

using namespace test_support;
using namespace std::chrono_literals;
using tolvanex::Channel;

namespace {

using test_support::PrintTo;  // shows each case by its name

// Connections of the fake daemon, in the order the tests open them.
constexpr int kControl = 0;
constexpr int kSide = 1;      // the notification, third or fourth channel
constexpr int kReopened = 2;  // that channel once more, after it was lost

std::string with_pair(int result, int32_t first, int32_t second) {
    return number(result) + " " + number(first) + " " + number(second);
}

// The pair is both input and output: the starting values go out in the request and are then
// overwritten or kept. Returning all three numbers as one text lets a table row check them
// together.
std::string pair_query(int32_t first, int32_t second) {
    const int result = pair_query_48(&first, &second);
    return with_pair(result, first, second);
}

// The four texts are the results for success, failure status, failed receive and closed channel.
// In the pair_query_48 row a failure status zeroes both numbers although the reply still carries
// 30 and 40, while a failed receive or a closed channel leaves 3 and 4. The last row shows that
// fourth_send travels on the control channel and works with no fourth channel open.
const OperationCase kControlOperations[] = {
    {"command_17", [] { return number(command_17(7)); }, make_record(17, 0, 0, 0, 7), Reply::ok(),
     "1", "0", "0", "-1"},
    {"command_80", [] { return number(command_80()); }, make_record(80), Reply::ok(), "1", "0", "0",
     "-1"},
    {"pair_query_48", [] { return pair_query(3, 4); }, make_record(48, 0, 3, 4),
     Reply::ok().params(0, 30, 40), "1 30 40", "0 0 0", "0 3 4", "-1 3 4"},
    {"fourth_send_never_opened", [] { return number(fourth_send(3, "abcd", 4)); },
     make_record(34, 3, 0, 4, 0, "abcd"), Reply::ok(), "1", "0", "0", "-1"},
};

// The test body is in request_outcomes_test.cpp, so that file has to be linked into the same
// program for these rows to run.
INSTANTIATE_TEST_SUITE_P(Side, RequestOutcomes, ::testing::ValuesIn(kControlOperations), ByName());

// Code 8 and status 100 are what notification_read_status accepts, so a row spells them out only
// to have its record rejected.
DaemonMessage report(int32_t state, int32_t list, int32_t track, int32_t position,
                     const std::string& path = "", int32_t code = 8, int32_t status = 100) {
    return make_record(code, state, list, track, position, path, status);
}

// Bytes waiting unread on a descriptor.
int pending(int fd) {
    // Starting from 0 makes a failed ioctl count as nothing waiting. The query itself consumes no
    // bytes.
    int bytes = 0;
    ioctl(fd, FIONREAD, &bytes);
    return bytes;
}

class NotificationTest : public ClientTest {
  protected:
    void open_with_notifications() {
        ASSERT_EQ(client_open(CLIENT_OPEN_NOTIFICATION), 1);
        // Opening puts two records on this connection. Waiting for both lets a test script later
        // replies and skip exactly two records with `records_after`.
        ASSERT_TRUE(daemon.wait_for_records(kSide, 2));
    }
    // A record pushed now must be the next one read: nothing was left behind.
    void expect_nothing_left_unread() {
        // No other record in these tests uses list 77, so a leftover one would be read first and
        // show a different list. This is also the case of state 1 with a positive list, which is
        // returned as it is.
        daemon.push(kSide, report(1, 77, 1, 0));
        int32_t list = 0;
        EXPECT_EQ(notification_read_status(&list, nullptr, nullptr, nullptr), 1);
        EXPECT_EQ(list, 77) << "a record from before was still waiting";
    }
};

TEST_F(NotificationTest, ClosedChannelGivesItsValueWithoutTraffic) {
    open_control();
    EXPECT_EQ(notification_on(), 0);
    EXPECT_EQ(notification_off(), 0);
    int32_t list = 7;
    EXPECT_EQ(notification_read_status(&list, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(list, 7);
    EXPECT_EQ(daemon.connection_count(), 1);
    // The single record is the registration sent when the control channel opened, so the three
    // calls added nothing.
    EXPECT_EQ(daemon.bytes_received(kControl), size_t{DAEMON_MESSAGE_SIZE});
}

// Status 99 and a good status both give 1, so the result tells only that the channel was open, not
// that the daemon agreed. Each notification_off also drains the channel, which takes at least half
// a second.
TEST_F(NotificationTest, SwitchingSendsRequest12AndIgnoresTheReply) {
    struct Case {
        int (*call)();
        int32_t on;
        Reply reply;
    };
    const Case cases[] = {
        {notification_on, 1, Reply::with_status(99)},
        {notification_off, 0, Reply::with_status(99)},
        {notification_on, 1, Reply::ok()},
        {notification_off, 0, Reply::ok()},
    };
    open_with_notifications();
    for (const Case& c : cases) {
        daemon.script(kSide, {c.reply});
        EXPECT_EQ(c.call(), 1) << "param0 " << c.on;
    }
    const auto sent = records_after(kSide, 2);
    ASSERT_EQ(sent.size(), std::size(cases));
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_TRUE(same_record(make_record(REQ_NOTIFICATION, cases[i].on), sent[i])) << i;
    }
}

// The drain ends only after half a second without a record; records every
// 0.3 s keep it reading, and it reads them all.
struct DrainCase {
    const char* name;
    int records;
};

class NotificationDrain : public NotificationTest,
                          public ::testing::WithParamInterface<DrainCase> {};

TEST_P(NotificationDrain, ReadsUntilHalfASecondIsQuiet) {
    open_with_notifications();
    const int records = GetParam().records;
    const auto start = std::chrono::steady_clock::now();
    // With 4 records the pushes come at about 300, 600, 900 and 1200 ms, each gap shorter than the
    // half second of quiet. The drain must start its wait afresh after each one and end no earlier
    // than 1200 + 500 = 1700 ms. A fixed half second in total would return after the first record
    // and leave the others unread.
    std::thread pusher([&] {
        for (int i = 1; i <= records; ++i) {
            std::this_thread::sleep_for(300ms);
            daemon.push(kSide, report(1, i, 1, 0));
        }
    });
    EXPECT_EQ(notification_off(), 1);
    const auto took = std::chrono::steady_clock::now() - start;
    pusher.join();
    EXPECT_GE(took, 500ms + records * 300ms);
    EXPECT_GE(notification_channel_fd(), 0);
    expect_nothing_left_unread();
}

INSTANTIATE_TEST_SUITE_P(, NotificationDrain,
                         ::testing::Values(DrainCase{"quiet", 0}, DrainCase{"every_300ms", 4}),
                         ByName());

// The cut comes after a full record, so the connection ends behind a complete reply and not in the
// middle of one. notification_off still returns 1, but the slot is emptied, and the next
// notification_on finds it closed and returns 0.
TEST_F(NotificationTest, DrainMeetingAnEndedConnectionClosesTheChannel) {
    open_with_notifications();
    daemon.script(kSide, {Reply::ok().cut(DAEMON_MESSAGE_SIZE)});
    EXPECT_EQ(notification_off(), 1);
    EXPECT_EQ(notification_channel_fd(), -1);
    EXPECT_EQ(notification_on(), 0);
}

// The fields after `record` are what the call must return and leave in its outputs. A 7 or
// "untouched" means that output was not written.
struct ReportCase {
    const char* name;
    DaemonMessage record;
    int result;
    int32_t list, track, position;
    std::string path;
};

// In state 1 a list of 0 or below marks a file: list and track both become -1, even for -2, and
// the path is copied. State 2 gives result 0 with its numbers filled in but the path left alone.
// States 0 and 3 give 1, also without a path. A wrong code or status gives -1 and writes nothing.
const ReportCase kReports[] = {
    {"file_path", report(1, 0, 4, 12, "/a.mp3"), 1, -1, -1, 12, "/a.mp3"},
    {"negative_list", report(1, -2, 4, 6, "/b"), 1, -1, -1, 6, "/b"},
    {"list_stopped", report(2, 3, 4, 5, "/ignored"), 0, 3, 4, 5, "untouched"},
    {"state_0", report(0, 1, 2, 3), 1, 1, 2, 3, "untouched"},
    {"state_3", report(3, 1, 2, 3), 1, 1, 2, 3, "untouched"},
    {"code_9", report(1, 0, 4, 12, "/a.mp3", 9), -1, 7, 7, 7, "untouched"},
    {"status_99", report(1, 0, 4, 12, "/a.mp3", 8, 99), -1, 7, 7, 7, "untouched"},
};

class StatusReports : public NotificationTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(StatusReports, DecodesOneRecordAndConsumesIt) {
    const ReportCase& c = GetParam();
    open_with_notifications();
    daemon.push(kSide, c.record);
    int32_t list = 7, track = 7, position = 7;
    // The call is given no size for the path, so the buffer is as large as the text field of a
    // record.
    char path[DAEMON_TEXT_SIZE] = "untouched";
    EXPECT_EQ(notification_read_status(&list, &track, &position, path), c.result);
    EXPECT_EQ(list, c.list);
    EXPECT_EQ(track, c.track);
    EXPECT_EQ(position, c.position);
    EXPECT_EQ(std::string(path), c.path);
    // This holds for the rejected rows too: a record with code 9 or status 99 is taken off the
    // channel, so it cannot block the next report.
    expect_nothing_left_unread();
}

INSTANTIATE_TEST_SUITE_P(, StatusReports, ::testing::ValuesIn(kReports), ByName());

TEST_F(NotificationTest, NullOutputsAreSkipped) {
    open_with_notifications();
    daemon.push(kSide, report(1, 0, 4, 12, "/a.mp3"));
    daemon.push(kSide, report(2, 3, 4, 5));
    EXPECT_EQ(notification_read_status(nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(notification_read_status(nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(NotificationTest, LostChannelIsClosed) {
    open_with_notifications();
    daemon.close_connection(kSide);
    EXPECT_EQ(notification_read_status(nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(notification_channel_fd(), -1);
    // The first -1 comes from the lost connection and this one from the empty slot, so the result
    // alone does not tell them apart.
    EXPECT_EQ(notification_read_status(nullptr, nullptr, nullptr, nullptr), -1);
}

// Once request 80 has succeeded, request 17 is sent without reading a reply.
struct NoReplyCase {
    const char* name;
    int32_t status_80;
    int result_80;
    int32_t status_17;
    int result_17;
    bool reply_17_left_unread;
};

class Request17 : public ClientTest, public ::testing::WithParamInterface<NoReplyCase> {
  protected:
    // Whether a reply to 17 sits unread on the control channel.
    static bool reply_waiting(int32_t status) {
        const int fd = tolvanex::slot(Channel::control);
        pollfd readable{fd, POLLIN, 0};
        // The reply arrives on its own time because the client did not wait for it, hence the poll
        // of up to five seconds. Exactly one record must be waiting; more would mean an earlier
        // reply was left behind too.
        if (poll(&readable, 1, 5000) != 1 || pending(fd) != DAEMON_MESSAGE_SIZE) return false;
        DaemonMessage reply;
        // MSG_PEEK leaves the reply queued, so looking at it does not change what the client would
        // read next.
        recv(fd, &reply, sizeof reply, MSG_PEEK);
        return reply.code == REQ_COMMAND_17 && reply.status == status;
    }
};

TEST_P(Request17, WaitsForItsReplyOnlyUntil80Succeeds) {
    const NoReplyCase& c = GetParam();
    open_control();
    daemon.script(kControl, {Reply::with_status(c.status_80), Reply::with_status(c.status_17)});
    EXPECT_EQ(command_80(), c.result_80);
    EXPECT_EQ(command_17(7), c.result_17);
    // The three records are the registration, 80 and 17. After a successful 80, command_17 may
    // return before the daemon has read its request, so the records cannot be checked without this
    // wait.
    ASSERT_TRUE(daemon.wait_for_records(kControl, 3));
    const auto sent = records_after(kControl, 1);
    EXPECT_TRUE(same_record(make_record(80), sent[0]));
    EXPECT_TRUE(same_record(make_record(17, 0, 0, 0, 7), sent[1]));
    if (c.reply_17_left_unread) {
        EXPECT_TRUE(reply_waiting(c.status_17));
    } else {
        EXPECT_EQ(pending(tolvanex::slot(Channel::control)), 0);
    }
}

// In the first row 17 returns 1 although its reply says 99, because that reply is not read. After
// a failed 80 the reply decides: 99 gives 0 and 100 gives 1, and nothing stays queued.
INSTANTIATE_TEST_SUITE_P(, Request17,
                         ::testing::Values(NoReplyCase{"after_success", 100, 1, 99, 1, true},
                                           NoReplyCase{"after_failure", 99, 0, 99, 0, false},
                                           NoReplyCase{"after_failure_ok", 99, 0, 100, 1, false}),
                         ByName());

TEST_F(Request17, NoReplyOutlivesReopeningButNotAClosedChannel) {
    open_control();
    ASSERT_EQ(command_80(), 1);
    client_close();
    EXPECT_EQ(command_17(1), -1);
    EXPECT_EQ(daemon.records(kControl).size(), 2u) << "nothing sent while closed";
    ASSERT_EQ(client_open(0), 1);
    // Connection 1 is here the reopened control channel, not a side channel. Waiting for its
    // registration keeps the scripted 99 for request 17.
    ASSERT_TRUE(daemon.wait_for_records(kSide, 1));
    daemon.script(kSide, {Reply::with_status(99)});
    EXPECT_EQ(command_17(2), 1);
    EXPECT_TRUE(reply_waiting(99));
}

// pair_query_48 insists on its reply's code; a failed receive gives up the
// control channel.
struct PairCase {
    const char* name;
    Reply reply;
    std::string result;  // result, first, second
    bool control_open;
};

// The reply's code is checked before its status: code 47 leaves 3 and 4 in place even with status
// 99, where the right code would have zeroed them. Only the reply cut to 30 bytes, less than a
// whole record, costs the control channel.
const PairCase kPairs[] = {
    {"success", Reply::ok().params(0, 30, 40), "1 30 40", true},
    {"failure_status", Reply::with_status(99).params(0, 30, 40), "0 0 0", true},
    {"code_47", Reply::ok().code(47).params(0, 30, 40), "0 3 4", true},
    {"code_47_failure_status", Reply::with_status(99).code(47), "0 3 4", true},
    {"cut_reply", Reply::ok().params(0, 30, 40).cut(30), "0 3 4", false},
};

class PairQuery : public ClientTest, public ::testing::WithParamInterface<PairCase> {};

TEST_P(PairQuery, DecodesOnlyItsOwnCode) {
    open_control();
    daemon.script(kControl, {GetParam().reply});
    EXPECT_EQ(pair_query(3, 4), GetParam().result);
    // stop() gives 1 only if the channel is still open and its next exchange is in step, and -1
    // once the channel is closed.
    EXPECT_EQ(stop(), GetParam().control_open ? 1 : -1) << "control channel state";
}

INSTANTIATE_TEST_SUITE_P(, PairQuery, ::testing::ValuesIn(kPairs), ByName());

// The two requests that open the third channel on demand.
struct OpenerCase {
    const char* name;
    std::function<int32_t()> call;
    DaemonMessage request;
    Reply success;
    int32_t on_success;
};

// third_query_18 returns the first number of its reply, 44, and not the 55 beside it.
// third_command_83 has no number to return and gives a plain 1.
const OpenerCase kOpeners[] = {
    {"third_query_18", [] { return third_query_18(1, 2, "abc"); },
     make_record(18, 0, 1, 2, 0, "abc"), Reply::ok().params(0, 44, 55), 44},
    {"third_command_83", [] { return third_command_83(5); }, make_record(83, 0, 0, 5), Reply::ok(),
     1},
};

class ThirdOpener : public ClientTest, public ::testing::WithParamInterface<OpenerCase> {};

TEST_P(ThirdOpener, OpensRegistersFirstThenKeepsTheChannel) {
    const OpenerCase& op = GetParam();
    open_control();
    Reply refused = op.success;
    refused.message.status = 99;
    // The first reply answers the registration that opening sends, and the other three answer the
    // three calls in order. They are scripted before the connection exists because the first call
    // both opens the channel and makes its request.
    daemon.script(kSide, {Reply::ok(), op.success, refused, Reply::close_before()});
    EXPECT_EQ(op.call(), op.on_success);
    const int fd = third_channel_fd();
    EXPECT_GE(fd, 0);
    EXPECT_EQ(op.call(), 0) << "failure status";
    EXPECT_EQ(op.call(), 0) << "failed receive";
    EXPECT_EQ(third_channel_fd(), fd) << "a failed receive here does not lose the channel";
    EXPECT_EQ(daemon.connection_count(), 2);
    const auto sent = daemon.records(kSide);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_TRUE(same_record(make_record(REQ_REGISTER, registration_value()), sent[0]));
    for (size_t i = 1; i < sent.size(); ++i) EXPECT_TRUE(same_record(op.request, sent[i])) << i;
    EXPECT_EQ(daemon.records(kControl).size(), 1u) << "nothing on the control channel";
}

// The limit is set before the control channel opens, so that channel takes the one permitted
// connection. The second call shows that a failed attempt leaves no half-open slot behind: it
// gives -1 again, not the 0 of a refused request.
TEST_P(ThirdOpener, GivesMinus1WhenTheChannelCannotBeOpened) {
    daemon.accept_only(1);  // the control channel only
    open_control();
    EXPECT_EQ(GetParam().call(), -1);
    EXPECT_EQ(GetParam().call(), -1);
    EXPECT_EQ(third_channel_fd(), -1);
}

INSTANTIATE_TEST_SUITE_P(, ThirdOpener, ::testing::ValuesIn(kOpeners), ByName());

struct PostCase {
    const char* name;
    int (*post)(const char*);
    int32_t code;
};

class ThirdPost : public ClientTest, public ::testing::WithParamInterface<PostCase> {};

TEST_P(ThirdPost, NeedsTheChannelOpenAndWaitsForNothing) {
    const PostCase& c = GetParam();
    open_control();
    EXPECT_EQ(c.post("early"), -1);
    EXPECT_EQ(daemon.connection_count(), 1) << "posting does not open the channel";
    ASSERT_EQ(third_command_83(1), 1);
    // The daemon stays silent on the post, as the client will not read an answer to it. A reply
    // here would stay queued and be taken by the next third_command_83 as its own.
    daemon.script(kSide, {Reply::none()});
    EXPECT_EQ(c.post("hello"), 1);
    EXPECT_EQ(third_command_83(2), 1) << "the next exchange is not disturbed";
    const auto sent = daemon.records(kSide);
    ASSERT_EQ(sent.size(), 4u);
    // Index 2 follows the registration and the first 83. The second 83 has already been answered,
    // so the post sent before it on the same connection has surely arrived and no wait is needed.
    EXPECT_TRUE(same_record(make_record(c.code, 0, 0, 0, 0, "hello"), sent[2]));
}

INSTANTIATE_TEST_SUITE_P(, ThirdPost,
                         ::testing::Values(PostCase{"third_post_19", third_post_19, 19},
                                           PostCase{"third_post_57", third_post_57, 57}),
                         ByName());

using ThirdReceive = ClientTest;

// The result is the code of the record itself, negative ones included, so 0 can mean a record with
// code 0 or a lost connection. After a record the descriptor stays valid and the outputs are
// filled; after a loss the descriptor is -1 and the outputs keep their values.
TEST_F(ThirdReceive, CodeZeroAndLossGiveZeroAndTheSlotTellsThemApart) {
    open_control();
    EXPECT_EQ(third_receive(nullptr, nullptr), -1) << "never opened";
    ASSERT_EQ(third_command_83(0), 1);
    struct Step {
        const char* name;
        DaemonMessage record;
        int32_t result, first, second;
    };
    const Step steps[] = {
        {"a record", make_record(21, 9, 5, 6, 8), 21, 5, 6},
        {"code 0", make_record(0, 0, 1, 2), 0, 1, 2},
        {"negative code", make_record(-3, 0, -1, -2), -3, -1, -2},
    };
    for (const Step& step : steps) {
        daemon.push(kSide, step.record);
        int32_t first = 7, second = 7;
        EXPECT_EQ(third_receive(&first, &second), step.result) << step.name;
        EXPECT_EQ(first, step.first) << step.name;
        EXPECT_EQ(second, step.second) << step.name;
        EXPECT_GE(third_channel_fd(), 0) << step.name;
    }
    daemon.close_connection(kSide);
    int32_t first = 7;
    EXPECT_EQ(third_receive(&first, nullptr), 0) << "lost";
    EXPECT_EQ(first, 7);
    EXPECT_EQ(third_channel_fd(), -1);
    EXPECT_EQ(third_receive(nullptr, nullptr), -1);
    EXPECT_EQ(third_post_19("x"), -1);

    ASSERT_EQ(third_command_83(2), 1) << "opened again on demand";
    // The lost connection keeps its number at the daemon, so the new one is number 2, and it has
    // to register again before the request.
    const auto sent = daemon.records(kReopened);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(same_record(make_record(REQ_REGISTER, registration_value()), sent[0]));
    EXPECT_TRUE(same_record(make_record(83, 0, 0, 2), sent[1]));
}

using FourthChannel = ClientTest;

// The first open sends its request ahead of the registration, the reverse of the third channel.
// The second open reuses the connection and sends only its request with 9, yet fourth_send still
// carries 5, the tag of the open that made the connection. The tag travels in the last argument of
// make_record, where a report has its status.
TEST_F(FourthChannel, TagIsKeptBySecondOpen) {
    open_control();
    ASSERT_EQ(fourth_open(5), 1);
    ASSERT_EQ(fourth_open(9), 1);
    EXPECT_EQ(daemon.connection_count(), 2);
    const auto fourth = daemon.records(kSide);
    ASSERT_EQ(fourth.size(), 3u);
    EXPECT_TRUE(same_record(make_record(REQ_FOURTH_OPEN, 5), fourth[0]));
    EXPECT_TRUE(same_record(make_record(REQ_REGISTER, registration_value()), fourth[1]));
    EXPECT_TRUE(same_record(make_record(REQ_FOURTH_OPEN, 9), fourth[2]));
    ASSERT_EQ(fourth_send(1, "xy", 2), 1);
    const auto control = records_after(kControl, 1);
    ASSERT_EQ(control.size(), 1u);
    EXPECT_TRUE(same_record(make_record(34, 1, 0, 2, 0, "xy", 5), control[0]));
}

TEST_F(FourthChannel, OpenThatCannotConnectGivesZeroAndNoTag) {
    daemon.accept_only(1);  // the control channel only
    open_control();
    EXPECT_EQ(fourth_open(5), 0);
    EXPECT_EQ(fourth_channel_fd(), -1);
    // The send still succeeds because it needs only the control channel, and its tag is 0 since
    // the failed open must not leave 5 behind.
    ASSERT_EQ(fourth_send(1, "xy", 2), 1);
    const auto control = records_after(kControl, 1);
    ASSERT_EQ(control.size(), 1u);
    EXPECT_TRUE(same_record(make_record(34, 1, 0, 2, 0, "xy", 0), control[0]));
}

// The count goes out as given; at most 512 bytes, none for a negative count.
struct CountCase {
    const char* name;
    int32_t count;
    size_t copied;
};

class FourthSendCount : public ClientTest, public ::testing::WithParamInterface<CountCase> {};

// The bytes run from 1 to 251 and start over, so none is zero: a copy that stops at a null or is
// padded with zeros can be told from the data. The period of 251 also reveals data shifted by a
// power of two such as 256.
std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(1 + i % 251);
    return bytes;
}

TEST_P(FourthSendCount, CopiesAtMost512Bytes) {
    const auto [name, count, copied] = GetParam();
    open_control();
    ASSERT_EQ(fourth_open(7), 1);
    // The source has 600 bytes, so even the largest count in the table stays within it.
    const std::string data = pattern(600);
    EXPECT_EQ(fourth_send(3, data.data(), count), 1);
    const auto control = records_after(kControl, 1);
    ASSERT_EQ(control.size(), 1u);
    EXPECT_TRUE(
        same_record(make_record(34, 3, 0, count, 0, data.substr(0, copied), 7), control[0]));
}

// For count_600 the record says 600 but carries 512 bytes, so the count in a record may exceed its
// data. 511 and 512 test both sides of the limit, and -5 is sent unchanged with an empty text.
INSTANTIATE_TEST_SUITE_P(
    , FourthSendCount,
    ::testing::Values(CountCase{"count_10", 10, 10}, CountCase{"count_600", 600, 512},
                      CountCase{"count_512", 512, 512}, CountCase{"count_511", 511, 511},
                      CountCase{"count_0", 0, 0}, CountCase{"count_minus_5", -5, 0}),
    ByName());

TEST_F(FourthChannel, ReceiveWritesAll512BytesAndLossClosesTheChannel) {
    open_control();
    ASSERT_EQ(fourth_open(1), 1);
    const std::string data = pattern(512);
    daemon.push(kSide, make_record(40, 7, 0, 3, 0, data));
    daemon.push(kSide, make_record(40, 8, 0, 4, 0, data));
    int32_t value = 0, count = 0;
    std::array<char, DAEMON_TEXT_SIZE> buffer;
    // Filling with a byte that `pattern` does not repeat throughout makes unwritten space visible:
    // if only the 3 counted bytes were copied, the comparison with all 512 would fail.
    buffer.fill('\xaa');
    EXPECT_EQ(fourth_receive(&value, buffer.data(), &count), 1);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), data) << "all 512 bytes, whatever count";
    // With null outputs the second record is still consumed, so the receive after the close meets
    // the end of the connection and not this record.
    EXPECT_EQ(fourth_receive(nullptr, nullptr, nullptr), 1);

    daemon.close_connection(kSide);
    EXPECT_EQ(fourth_receive(&value, buffer.data(), &count), 0);
    // A loss leaves the 7 of the first record, so a caller must look at the result before using
    // the outputs.
    EXPECT_EQ(value, 7);
    EXPECT_EQ(fourth_channel_fd(), -1);
    EXPECT_EQ(fourth_receive(nullptr, nullptr, nullptr), -1);

    ASSERT_EQ(fourth_open(2), 1) << "opened anew, with a new tag";
    const auto fourth = daemon.records(kReopened);
    ASSERT_EQ(fourth.size(), 2u);
    EXPECT_TRUE(same_record(make_record(REQ_FOURTH_OPEN, 2), fourth[0]));
    EXPECT_TRUE(same_record(make_record(REQ_REGISTER, registration_value()), fourth[1]));
    ASSERT_EQ(fourth_send(0, "", 0), 1);
    // Only the registration came before it on the control channel, so the first record after that
    // is this send. It carries tag 2, which shows that losing the channel also dropped the old tag
    // 1.
    EXPECT_TRUE(same_record(make_record(34, 0, 0, 0, 0, "", 2), records_after(kControl, 1)[0]));
}

}  // namespace

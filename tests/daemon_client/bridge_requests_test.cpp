// SPDX-License-Identifier: MIT
#include "request_outcomes.h"

using namespace test_support;

namespace {

const std::string kPath = "/music/a b.mp3";

// A row holds the call, the record it must send, a successful reply, and then the result expected
// on success, on a failure status, on a failed receive and on a closed channel. make_record takes
// the code, params 0 to 3 and the text, so play(1, 2, 30) fills params 1, 2 and 3. The result
// comes from a different param per request: get_list_count reads param 1, get_track_count param 2.
// get_track_count expects 7 even with a failure status, and play gives 2 instead of 1 when param 2
// is negative.
const OperationCase kOperations[] = {
    {"get_list_count", [] { return number(get_list_count()); }, make_record(1),
     Reply::ok().params(0, 12), "12", "-1", "-1", "-1"},
    {"get_track_count", [] { return number(get_track_count(4)); }, make_record(2, 0, 4),
     Reply::ok().params(0, 0, 7), "7", "7", "-1", "-1"},
    {"get_list_text", [] { return shown(get_list_text(3)); }, make_record(3, 0, 3),
     Reply::ok().text("Rock"), "\"Rock\"", "null", "null", "null"},
    {"text_query_5", [] { return shown(text_query_5(2, 3)); }, make_record(5, 0, 2, 3),
     Reply::ok().text("a.mp3"), "\"a.mp3\"", "\"\"", "\"\"", "\"\""},
    {"text_query_6", [] { return shown(text_query_6(2, 3)); }, make_record(6, 0, 2, 3),
     Reply::ok().text("Title"), "\"Title\"", "null", "null", "null"},
    {"text_query_7", [] { return shown(text_query_7(2, 3)); }, make_record(7, 0, 2, 3),
     Reply::ok().text("Artist"), "\"Artist\"", "null", "null", "null"},
    {"text_query_14", [] { return shown(text_query_14(2, 3)); }, make_record(14, 0, 2, 3),
     Reply::ok().text("Album"), "\"Album\"", "null", "null", "null"},
    {"value_query_16", [] { return number(value_query_16(2, 3)); }, make_record(16, 0, 2, 3),
     Reply::ok().params(0, 0, 0, 245), "245", "0", "0", "0"},
    {"play", [] { return number(play(1, 2, 30)); }, make_record(9, 0, 1, 2, 30),
     Reply::ok().params(0, 0, 0), "1", "0", "0", "-1"},
    {"play_negative_reply", [] { return number(play(1, 2, 30)); }, make_record(9, 0, 1, 2, 30),
     Reply::ok().params(0, 0, -1), "2", "0", "0", "-1"},
    {"stop", [] { return number(stop()); }, make_record(10), Reply::ok(), "1", "0", "0", "-1"},
    {"play_file", [] { return number(play_file(kPath.c_str(), 5)); },
     make_record(11, 0, 0, 0, 5, kPath), Reply::ok(), "1", "0", "0", "-1"},
    {"rand_disk", [] { return number(rand_disk(7)); }, make_record(23, 0, 7), Reply::ok(), "1", "0",
     "0", "-1"},
    {"rand_all", [] { return number(rand_all(0)); }, make_record(24), Reply::ok(), "1", "0", "0",
     "-1"},
    {"rand_off", [] { return number(rand_off()); }, make_record(25), Reply::ok(), "1", "0", "0",
     "-1"},
    {"get_revision", [] { return shown(get_revision()); }, make_record(35),
     Reply::ok().text("zuzov 4.1"), "\"zuzov 4.1\"", "null", "null", "null"},
    {"mode_0", [] { return number(mode_0()); }, make_record(44), Reply::ok(), "1", "0", "0", "-1"},
    {"mode_1", [] { return number(mode_1()); }, make_record(45), Reply::ok(), "1", "0", "0", "-1"},
    {"mode_2", [] { return number(mode_2()); }, make_record(46), Reply::ok(), "1", "0", "0", "-1"},
    {"mode_3", [] { return number(mode_3()); }, make_record(47), Reply::ok(), "1", "0", "0", "-1"},
    {"value_query_52", [] { return number(value_query_52()); }, make_record(52),
     Reply::ok().params(3), "3", "0", "0", "-1"},
};

INSTANTIATE_TEST_SUITE_P(Bridge, RequestOutcomes, ::testing::ValuesIn(kOperations), ByName());

using TextResults = ClientTest;

TEST_F(TextResults, EachOperationKeepsItsOwnBuffer) {
    open_control();
    daemon.script(0, {Reply::ok().text("six"), Reply::ok().text("seven"), Reply::ok().text("14")});
    const char* six = text_query_6(1, 1);
    const char* seven = text_query_7(1, 1);
    const char* fourteen = text_query_14(1, 1);
    // The pointers are read only after the last call: with one shared buffer, all three would show
    // "14".
    EXPECT_EQ(shown(six), "\"six\"");
    EXPECT_EQ(shown(seven), "\"seven\"");
    EXPECT_EQ(shown(fourteen), "\"14\"");
}

TEST_F(TextResults, FailureLeavesLastSuccessInBuffer) {
    open_control();
    daemon.script(0, {Reply::ok().text("Pop")});
    const char* first = get_list_text(1);
    // The refused reply carries text of its own, so copying it before checking the status would
    // overwrite "Pop", which the first pointer still reads.
    daemon.script(0, {Reply::with_status(99).text("ignored")});
    EXPECT_EQ(get_list_text(1), nullptr);
    EXPECT_EQ(shown(first), "\"Pop\"");
}

TEST_F(TextResults, TextWithoutNulIsCutTo511Bytes) {
    open_control();
    // 512 bytes fill the text field with no zero at the end, so the last byte has to give way to
    // the terminator.
    daemon.script(0, {Reply::ok().text(std::string(512, 'x'))});
    EXPECT_EQ(std::string(get_revision()), std::string(511, 'x'));
}

TEST_F(TextResults, LongPathIsSentAs511BytesThenZeros) {
    open_control();
    const std::string path(600, 'p');
    ASSERT_EQ(play_file(path.c_str(), 0), 1);
    auto sent = records_after(0, 1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(same_record(make_record(11, 0, 0, 0, 0, std::string(511, 'p')), sent[0]));
}

// get_status: what goes out and how the reply is decoded.
using Status = ClientTest;

struct StatusOutcome {
    int result;
    int32_t list, track, position;
    std::string path;
};

StatusOutcome ask_status(int32_t list, int32_t track, int32_t position) {
    // The outputs start with recognisable values, so a caller can tell an output that was written
    // from one that was left alone.
    char path[DAEMON_TEXT_SIZE] = "untouched";
    StatusOutcome out{0, list, track, position, ""};
    out.result = get_status(&out.list, &out.track, &out.position, path);
    out.path = path;
    return out;
}

// The track travels in param 2. -100 and -5000 both go out as -100, while -99 and a null pointer
// go out as 0. The calls also show that each output pointer may be null.
TEST_F(Status, TrackBelowMinus99IsSentAsMinus100) {
    open_control();
    int32_t minus100 = -100, minus99 = -99, minus5000 = -5000;
    get_status(nullptr, &minus100, nullptr, nullptr);
    get_status(nullptr, &minus99, nullptr, nullptr);
    get_status(nullptr, nullptr, nullptr, nullptr);
    get_status(nullptr, &minus5000, nullptr, nullptr);
    auto sent = records_after(0, 1);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_TRUE(same_record(make_record(8, 0, 0, -100), sent[0]));
    EXPECT_TRUE(same_record(make_record(8), sent[1]));
    EXPECT_TRUE(same_record(make_record(8), sent[2]));
    EXPECT_TRUE(same_record(make_record(8, 0, 0, -100), sent[3]));
}

TEST_F(Status, DecodesEachReplyShape) {
    struct Case {
        const char* name;
        Reply reply;
        int result;
        int32_t list, track, position;
        const char* path;
    };
    // The reply params are state, list, track and position. A list of 0 or below stands for a
    // single file: list and track become -1 and the path is copied, as with (1, 0, 4, 12), which
    // gives 1, -1, -1, 12 and "/a.mp3". With a positive list the numbers pass through and the path
    // stays untouched. State 2 gives result 0; the other states here give 1. A failure status
    // zeroes the three numbers, but a reply with the wrong code changes no output.
    const Case cases[] = {
        {"single file playing", Reply::ok().params(1, 0, 4, 12).text("/a.mp3"), 1, -1, -1, 12,
         "/a.mp3"},
        {"list track stopped", Reply::ok().params(2, 3, 4, 5).text("/ignored"), 0, 3, 4, 5,
         "untouched"},
        {"negative list", Reply::ok().params(0, -2, 4, 6).text("/b"), 1, -1, -1, 6, "/b"},
        {"state 3 playing", Reply::ok().params(3, 1, 1, 0), 1, 1, 1, 0, "untouched"},
        {"failure status", Reply::with_status(99).params(1, 3, 4, 5), 0, 0, 0, 0, "untouched"},
        {"wrong code", Reply::ok().code(9).params(1, 3, 4, 5), -1, 7, 7, 7, "untouched"},
    };
    open_control();
    for (const Case& c : cases) {
        daemon.script(0, {c.reply});
        const StatusOutcome out = ask_status(7, 7, 7);
        EXPECT_EQ(out.result, c.result) << c.name;
        EXPECT_EQ(out.list, c.list) << c.name;
        EXPECT_EQ(out.track, c.track) << c.name;
        EXPECT_EQ(out.position, c.position) << c.name;
        EXPECT_EQ(out.path, c.path) << c.name;
    }
    // 0 tells an open channel from a closed one, which would give -1.
    EXPECT_EQ(value_query_52(), 0) << "channel stays open after a wrong code";
}

TEST_F(Status, FailedReceiveClosesControlChannel) {
    open_control();
    // The reply ends after 30 bytes, so the outputs must keep their 7s: no part of an incomplete
    // reply may reach the caller.
    daemon.script(0, {Reply::ok().params(1, 3, 4, 5).cut(30)});
    const StatusOutcome out = ask_status(7, 7, 7);
    EXPECT_EQ(out.result, -1);
    EXPECT_EQ(out.list, 7);
    EXPECT_EQ(out.track, 7);
    EXPECT_EQ(out.position, 7);
    EXPECT_EQ(value_query_52(), -1) << "closed-channel value";
    EXPECT_EQ(get_status(nullptr, nullptr, nullptr, nullptr), -1);
    // The two records are the registration and the first status request.
    EXPECT_EQ(daemon.records(0).size(), 2u) << "nothing sent after the channel closed";
}

TEST_F(Status, ClosedChannelWritesNothing) {
    const StatusOutcome out = ask_status(7, 8, 9);
    EXPECT_EQ(out.result, -1);
    EXPECT_EQ(out.list, 7);
    EXPECT_EQ(out.position, 9);
    EXPECT_EQ(out.path, "untouched");
}

}  // namespace

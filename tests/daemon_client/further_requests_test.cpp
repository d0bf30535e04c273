// SPDX-License-Identifier: MIT
#include <array>
#include <chrono>

#include "request_outcomes.h"

using namespace test_support;
using namespace std::chrono_literals;

namespace {

using test_support::PrintTo;  // shows each case by its name

// Every request here gives one value for a failure status and a failed receive.
OperationCase further(const char* name, std::function<std::string()> call, DaemonMessage request,
                      Reply success, std::string on_success, std::string otherwise,
                      std::string on_closed) {
    return {name,      std::move(call), request,  success, std::move(on_success),
            otherwise, otherwise,       on_closed};
}

// shown() puts text in quotes but writes a null pointer bare, so this cannot be confused with a
// reply whose text is "null".
const char* const kNull = "null";

// Arguments do not sit in the same param for every request: command_51(3) fills param 1,
// command_60(6) param 2, and value_query_76(5, "abc", 9) puts 9 in param 0 and 5 in param 2. Where
// a reply lists several params, their values differ, so reading the wrong one shows up:
// value_query_67 must pick 33 out of 1, 2, 33, 4. The closed-channel value also varies: several
// commands give 0 there instead of -1, and the requests with a fallback text give null, not the
// fallback.
const OperationCase kOperations[] = {
    further(
        "text_query_4", [] { return shown(text_query_4(2, 3)); }, make_record(4, 0, 2, 3),
        Reply::ok().text("four"), "\"four\"", kNull, kNull),
    further(
        "command_13", [] { return number(command_13()); }, make_record(13), Reply::ok(), "1", "0",
        "-1"),
    further(
        "text_query_15", [] { return shown(text_query_15(2, 3)); }, make_record(15, 0, 2, 3),
        Reply::ok().text("fifteen"), "\"fifteen\"", kNull, kNull),
    further(
        "command_26", [] { return number(command_26()); }, make_record(26), Reply::ok(), "1", "0",
        "-1"),
    further(
        "command_27", [] { return number(command_27()); }, make_record(27), Reply::ok(), "1", "0",
        "-1"),
    further(
        "command_28", [] { return number(command_28()); }, make_record(28), Reply::ok(), "1", "0",
        "-1"),
    further(
        "value_query_31", [] { return number(value_query_31()); }, make_record(31),
        Reply::ok().params(8, 1, 2, 3), "8", "0", "-1"),
    further(
        "command_42", [] { return number(command_42()); }, make_record(42), Reply::ok(), "1", "0",
        "-1"),
    further(
        "command_43", [] { return number(command_43()); }, make_record(43), Reply::ok(), "1", "0",
        "-1"),
    further(
        "command_49", [] { return number(command_49()); }, make_record(49), Reply::ok(), "1", "0",
        "-1"),
    further(
        "command_50", [] { return number(command_50(4, 5)); }, make_record(50, 0, 4, 5),
        Reply::ok(), "1", "0", "-1"),
    further(
        "command_51", [] { return number(command_51(3)); }, make_record(51, 0, 3), Reply::ok(), "1",
        "0", "-1"),
    further(
        "command_53", [] { return number(command_53()); }, make_record(53), Reply::ok(), "1", "0",
        "-1"),
    further(
        "text_query_54", [] { return shown(text_query_54(2, 3)); }, make_record(54, 0, 2, 3),
        Reply::ok().text("54"), "\"54\"", kNull, kNull),
    further(
        "text_query_55", [] { return shown(text_query_55(2, 3)); }, make_record(55, 0, 2, 3),
        Reply::ok().text("55"), "\"55\"", kNull, kNull),
    further(
        "command_56", [] { return number(command_56()); }, make_record(56), Reply::ok(), "1", "0",
        "-1"),
    further(
        "command_58", [] { return number(command_58()); }, make_record(58), Reply::ok(), "1", "0",
        "-1"),
    further(
        "value_query_59", [] { return number(value_query_59()); }, make_record(59),
        Reply::ok().params(1, 21, 2, 3), "21", "-1", "-1"),
    further(
        "command_60", [] { return number(command_60(6)); }, make_record(60, 0, 0, 6), Reply::ok(),
        "1", "0", "-1"),
    further(
        "path_text", [] { return shown(path_text(7)); }, make_record(61, 0, 0, 7),
        Reply::ok().text("/m/a.mp3"), "\"/m/a.mp3\"", "\"/dev/null\"", kNull),
    further(
        "artist_text", [] { return shown(artist_text(7)); }, make_record(62, 0, 0, 7),
        Reply::ok().text("Nina"), "\"Nina\"", "\"Unknown Artist\"", kNull),
    further(
        "title_text", [] { return shown(title_text(7)); }, make_record(63, 0, 0, 7),
        Reply::ok().text("Song"), "\"Song\"", "\"Unknown Title\"", kNull),
    further(
        "album_text", [] { return shown(album_text(7)); }, make_record(64, 0, 0, 7),
        Reply::ok().text("Live"), "\"Live\"", "\"Unknown Album\"", kNull),
    further(
        "toc_text", [] { return shown(toc_text(7)); }, make_record(65, 0, 0, 7),
        Reply::ok().text("1 150"), "\"1 150\"", "\"No TOC\"", kNull),
    further(
        "genre_text", [] { return shown(genre_text(7)); }, make_record(66, 0, 0, 7),
        Reply::ok().text("Jazz"), "\"Jazz\"", "\"Unknown Genre\"", kNull),
    further(
        "value_query_67", [] { return number(value_query_67(6)); }, make_record(67, 0, 0, 6),
        Reply::ok().params(1, 2, 33, 4), "33", "0", "-1"),
    further(
        "command_68", [] { return number(command_68(4, 5)); }, make_record(68, 0, 0, 4, 5),
        Reply::ok(), "1", "0", "-1"),
    further(
        "value_query_69", [] { return number(value_query_69("abc")); },
        make_record(69, 0, 0, 0, 0, "abc"), Reply::ok().params(1, 2, 12, 4), "12", "0", "-1"),
    further(
        "command_71", [] { return number(command_71()); }, make_record(71), Reply::ok(), "1", "0",
        "-1"),
    further(
        "command_72", [] { return number(command_72("name")); },
        make_record(72, 0, 0, 0, 0, "name"), Reply::ok(), "1", "0", "0"),
    further(
        "command_73", [] { return number(command_73(6)); }, make_record(73, 0, 0, 6), Reply::ok(),
        "1", "0", "0"),
    further(
        "command_74", [] { return number(command_74(6)); }, make_record(74, 0, 0, 6), Reply::ok(),
        "1", "0", "0"),
    further(
        "command_75", [] { return number(command_75()); }, make_record(75), Reply::ok(), "1", "0",
        "0"),
    further(
        "value_query_76", [] { return number(value_query_76(5, "abc", 9)); },
        make_record(76, 9, 0, 5, 0, "abc"), Reply::ok().params(1, 2, 17, 4), "17", "-1", "-1"),
    further(
        "command_77", [] { return number(command_77(6)); }, make_record(77, 0, 0, 6), Reply::ok(),
        "1", "0", "0"),
    further(
        "value_query_78", [] { return number(value_query_78(4, "ab", "cd")); },
        make_record(78, 0, 0, 4, 0, "ab:cd"), Reply::ok().params(1, 2, 19, 4), "19", "0", "-1"),
    further(
        "value_query_79", [] { return number(value_query_79("ab", "cd")); },
        make_record(79, 0, 0, 0, 0, std::string("ab\0cd", 5)), Reply::ok().params(1, 2, 23, 4),
        "23", "0", "-1"),
    further(
        "command_81", [] { return number(command_81()); }, make_record(81), Reply::ok(), "1", "0",
        "-1"),
    further(
        "command_82", [] { return number(command_82()); }, make_record(82), Reply::ok(), "1", "0",
        "-1"),
    further(
        "command_84", [] { return number(command_84(6)); }, make_record(84, 0, 0, 6), Reply::ok(),
        "1", "0", "0"),
    further(
        "value_query_85", [] { return number(value_query_85(6)); }, make_record(85, 0, 0, 6),
        Reply::ok().params(1, 2, 45, 4), "45", "0", "-1"),
};

INSTANTIATE_TEST_SUITE_P(Further, RequestOutcomes, ::testing::ValuesIn(kOperations), ByName());

// The six text requests that answer a failure with a constant of their own.
struct FallbackCase {
    const char* name;
    const char* (*call)(int32_t);
    const char* fallback;
};

const FallbackCase kFallbacks[] = {
    {"path_text", path_text, "/dev/null"},
    {"artist_text", artist_text, "Unknown Artist"},
    {"title_text", title_text, "Unknown Title"},
    {"album_text", album_text, "Unknown Album"},
    {"toc_text", toc_text, "No TOC"},
    {"genre_text", genre_text, "Unknown Genre"},
};

using FallbackTexts = ClientTest;

TEST_F(FallbackTexts, FallbackIsNeverWrittenIntoTheResultBuffer) {
    open_control();
    // All six buffers are filled before the first failure, so the last loop can tell whether any
    // later call wrote into one of them.
    std::array<const char*, std::size(kFallbacks)> buffers{};
    for (size_t i = 0; i < std::size(kFallbacks); ++i) {
        daemon.script(0, {Reply::ok().text(std::string("text of ") + kFallbacks[i].name)});
        buffers[i] = kFallbacks[i].call(1);
        ASSERT_NE(buffers[i], nullptr) << kFallbacks[i].name;
    }
    std::array<const char*, std::size(kFallbacks)> fallbacks{};
    for (size_t i = 0; i < std::size(kFallbacks); ++i) {
        // The refused reply has a text too, which must reach neither the caller nor the buffer.
        daemon.script(0, {Reply::with_status(99).text("refused")});
        fallbacks[i] = kFallbacks[i].call(1);
        EXPECT_EQ(shown(fallbacks[i]), shown(kFallbacks[i].fallback)) << kFallbacks[i].name;
        // Compares addresses, not characters: the fallback must be a different object from the
        // buffer returned on success.
        EXPECT_NE(fallbacks[i], buffers[i]) << kFallbacks[i].name << ": a constant, not the buffer";
    }
    // Only the daemon's end is closed here. All six calls must still answer with their constant
    // and not with the null of a closed channel, so a failed call may not leave the client's
    // channel marked closed for the next one.
    daemon.close_connection(0);
    for (size_t i = 0; i < std::size(kFallbacks); ++i) {
        // For char pointers EXPECT_EQ compares addresses, so this demands the very same constant
        // as after a refused reply.
        EXPECT_EQ(kFallbacks[i].call(1), fallbacks[i])
            << kFallbacks[i].name << ": a failed receive gives the same constant";
    }
    for (size_t i = 0; i < std::size(kFallbacks); ++i) {
        EXPECT_EQ(shown(buffers[i]), "\"text of " + std::string(kFallbacks[i].name) + "\"")
            << "each buffer keeps its last success, whatever the others did";
    }
}

TEST_F(FallbackTexts, ReplyWithoutZeroIsCutTo511Bytes) {
    open_control();
    // The reply fills the whole text field and has no zero, so the client must add one at the cost
    // of the last byte.
    daemon.script(0, {Reply::ok().text(std::string(512, 'x'))});
    EXPECT_EQ(std::string(text_query_4(1, 1)), std::string(511, 'x'));
}

// command_81 holds its caller for half a second, whether or not it sent.
struct PauseCase {
    const char* name;
    bool open;
    int result;
};

class Command81Pause : public ClientTest, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(Command81Pause, DoesNotReturnBeforeHalfASecond) {
    if (GetParam().open) open_control();
    // The clock starts after the channel is open, so the time spent connecting cannot count
    // towards the half second. A steady clock keeps changes of the system time out of the
    // measurement.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(command_81(), GetParam().result);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms);
}

// The empty first argument leaves out the instantiation prefix, so the test names begin with the
// suite's own name.
INSTANTIATE_TEST_SUITE_P(, Command81Pause,
                         ::testing::Values(PauseCase{"open", true, 1},
                                           PauseCase{"closed", false, -1}),
                         ByName());

// How requests 78 and 79 lay two strings into the 512-byte text field.
struct TwoStringCase {
    const char* name;
    // The call's result is dropped; these cases look only at the record that was sent.
    std::function<void()> call;
    int32_t code;
    std::string text;  // the whole field: these bytes, zeros behind
};

// These lengths lie around the limit of 511 bytes: 510 leaves room for one more byte, 511 leaves
// none, and 600 has to be cut. 509 plus a separating zero leaves exactly two bytes of the 512-byte
// field.
const std::string k509(509, 'a'), k510(510, 'a'), k511(511, 'a'), k600(600, 'a');
const std::string kLong(600, 'c');

// Request 78 joins the strings with a colon and cuts the result to 511 bytes, so a zero still ends
// the field: "ab:" leaves room for 508 of the 600 c's. Request 79 puts a zero between them and may
// use all 512 bytes, so the second string can end without a zero: 509 + 1 + 2 = 512 keeps "cd" of
// "cdef". Once the first string takes 511 bytes, its zero is the last byte and the second string
// is left out.
const TwoStringCase kTwoStrings[] = {
    {"colon_joined", [] { value_query_78(0, "ab", "cd"); }, 78, "ab:cd"},
    {"colon_both_empty", [] { value_query_78(0, "", ""); }, 78, ":"},
    {"colon_cut_in_second", [] { value_query_78(0, "ab", kLong.c_str()); }, 78,
     "ab:" + std::string(508, 'c')},
    {"colon_is_the_511th_byte", [] { value_query_78(0, k510.c_str(), "cd"); }, 78, k510 + ":"},
    {"colon_cut_off", [] { value_query_78(0, k600.c_str(), "cd"); }, 78, k511},
    {"zero_between", [] { value_query_79("ab", "cd"); }, 79, std::string("ab\0cd", 5)},
    {"zero_first_empty", [] { value_query_79("", "cd"); }, 79, std::string("\0cd", 3)},
    {"zero_second_fills_to_end", [] { value_query_79("", kLong.c_str()); }, 79,
     std::string(1, '\0') + std::string(511, 'c')},
    {"zero_second_cut_at_end", [] { value_query_79(k509.c_str(), "cdef"); }, 79,
     k509 + std::string(1, '\0') + "cd"},
    {"zero_first_full_second_left_out", [] { value_query_79(k511.c_str(), "cd"); }, 79, k511},
    {"zero_first_cut_second_left_out", [] { value_query_79(k600.c_str(), "cd"); }, 79, k511},
};

class TwoStringTexts : public ClientTest, public ::testing::WithParamInterface<TwoStringCase> {};

TEST_P(TwoStringTexts, FieldHoldsExactlyTheseBytes) {
    const TwoStringCase& c = GetParam();
    open_control();
    c.call();
    auto sent = records_after(0, 1);
    ASSERT_EQ(sent.size(), 1u);
    // The record is compared as a whole, so leftover bytes behind the text would fail the test as
    // well as a wrong text.
    DaemonMessage expected = make_record(c.code, 0, 0, 0, 0, c.text);
    EXPECT_TRUE(same_record(expected, sent[0]));
}

INSTANTIATE_TEST_SUITE_P(, TwoStringTexts, ::testing::ValuesIn(kTwoStrings), ByName());

struct BlankCase {
    const char* name;
    std::string text, blanked;
};

// Each of the nine reserved characters becomes one space, so the length stays the same: "a:b/c?d"
// turns into "a b c d". The last row holds bytes above 0x7f, which are negative where char is
// signed, and control bytes; these must pass through unchanged.
const BlankCase kBlanks[] = {
    {"three_reserved", "a:b/c?d", "a b c d"},
    {"empty", "", ""},
    {"all_nine", "\"*/:<>?\\|", "         "},
    {"others_stay", "x.y-z_(1)", "x.y-z_(1)"},
    {"high_and_control_bytes_stay", "\xe9:\x01\x7f|\xff", "\xe9 \x01\x7f \xff"},
};

class BlankReserved : public ClientTest, public ::testing::WithParamInterface<BlankCase> {};

TEST_P(BlankReserved, ReplacesInPlaceAndReturnsItsArgument) {
    open_control();
    // Works on a copy, because the function writes into its argument and the case table is const.
    std::string text = GetParam().text;
    // Both sides are char pointers, so this checks that the same address comes back; the content
    // is compared separately below.
    EXPECT_EQ(blank_reserved_characters(text.data()), text.data());
    EXPECT_EQ(text, GetParam().blanked);
    // The one record is the registration made by open_control().
    EXPECT_EQ(daemon.records(0).size(), 1u) << "nothing sent";
}

INSTANTIATE_TEST_SUITE_P(, BlankReserved, ::testing::ValuesIn(kBlanks), ByName());

}  // namespace

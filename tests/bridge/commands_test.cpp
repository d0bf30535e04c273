// SPDX-License-Identifier: MIT
// The command layer's pure steps, without a socket: a line read into its
// command and arguments, and results formatted into a reply.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"

using namespace std::string_literals;

namespace {

// A negative command index stands for no match and gives "(none)". Other indexes are looked up in
// the command table, so a case names a command's word, not its position.
std::string word_of(const bridge::ParsedLine& parsed) {
    if (parsed.command < 0) return "(none)";
    return std::string(bridge::serial_commands()[static_cast<size_t>(parsed.command)].word);
}

struct ParseCase {
    std::string line;
    std::string word;
    // Elements left out of an initializer are zero: {-2} expects -2, 0, 0, which also checks that
    // arguments missing from the line come back as 0.
    std::array<int32_t, 3> numbers;
    std::string path;
};

void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.line; }

// Words match as prefixes, whatever their case: "STOPPED" gives STOP. The space in "PLAY " makes a
// bare PLAY match nothing and keeps PLAYFILE from being taken for it. In "/music/a b.mp3 2" the
// path keeps its inner space and the 2 after it is the number; with nothing after the path,
// "7.mp3" still gives 7.
const ParseCase kLines[] = {
    {"NumList extra\r", "NUMLIST", {}, ""},
    {"PLST -2x\r", "PLST", {-2}, ""},
    {"NUMTRACK 9\r", "NUMTRACK", {9}, ""},
    {"TRACKINFO 12 3\r", "TRACKINFO", {12, 3}, ""},
    {"TRACKINFO 5\r", "TRACKINFO", {5, 0}, ""},
    {"PLAY 1 2 30\r", "PLAY ", {1, 2, 30}, ""},
    {"play 4 5\r", "PLAY ", {4, 5, 0}, ""},
    {"PLAY\r", "(none)", {}, ""},
    {"PLAYFILE /music/a b.mp3 2\r", "PLAYFILE ", {2}, "/music/a b.mp3"},
    {"PLAYFILE 7.mp3\r", "PLAYFILE ", {7}, "7.mp3"},
    {"PLAYFILE /x.mp3\r\n", "PLAYFILE ", {0}, "/x.mp3"},
    {"STOPPED\r", "STOP", {}, ""},
    {"MODE 7\r", "MODE", {7}, ""},
    {"\x02NUMLIST\r", "(none)", {}, ""},
    {"", "(none)", {}, ""},
};

class ParseLine : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseLine, FindsTheCommandAndItsArguments) {
    const ParseCase& c = GetParam();
    const bridge::ParsedLine parsed = bridge::parse_line(c.line);
    EXPECT_EQ(word_of(parsed), c.word);
    EXPECT_EQ(parsed.arguments.numbers, c.numbers);
    EXPECT_EQ(parsed.arguments.path, c.path);
}

INSTANTIATE_TEST_SUITE_P(Lines, ParseLine, ::testing::ValuesIn(kLines));

// Formatted reply texts, from results as the requests would give them.
struct FormatCase {
    const char* name;
    std::string line;
    bridge::Results results;
    bridge::BridgeState state;
    int framing;
    std::string text;
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

bridge::BridgeState playing_file(const char* path) {
    bridge::BridgeState state{-1, -1, 5, {}};
    // The braces above zeroed the path, and copying at most one byte less than its size keeps the
    // last zero, so a long path is cut but still terminated.
    std::strncpy(state.path, path, sizeof state.path - 1);
    return state;
}

const FormatCase kReplies[] = {
    // The format is the bridge's; text from the daemon is only ever an argument.
    {"text_is_no_format",
     "TRACKINFO 1 2\r",
     {{"T", "A", nullptr, "100%s %n"}, {245}},
     {},
     0,
     "T|A|245|(null)|100%s %n"},
    {"invalid", "HELLO\r", {}, {}, 1, "Invalid command"},
    {"no_text", "GETREV\r", {}, {}, 0, "(null)"},
    {"path_line_ends_framing_0", "STATUS\r", {{}, {1, 7}}, playing_file("A\r\nB"), 0, "F 7 A  B 5"},
    {"path_line_ends_framing_1",
     "STATUS\r",
     {{}, {1, 7}},
     playing_file("A\r\nB"),
     1,
     "F 7 A\r\nB 5"},
    {"text_line_ends_framing_0", "PLST 1\r", {{"\n\r"}, {}}, {}, 0, "  "},
    {"no_reply", "STOP\r", {}, {}, 0, ""},
};

class FormatReply : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatReply, GivesTheReplyText) {
    const FormatCase& c = GetParam();
    bridge::ReplyText out;
    // The filler shows up in the comparison if the returned length runs past the bytes written.
    out.fill('#');
    const size_t length =
        bridge::format_reply(bridge::parse_line(c.line), c.results, c.state, c.framing, out);
    EXPECT_EQ(std::string(out.data(), length), c.text);
}

INSTANTIATE_TEST_SUITE_P(Replies, FormatReply, ::testing::ValuesIn(kReplies),
                         [](const auto& row) { return std::string(row.param.name); });

// The replies are built without printf, and must be what printf made of their
// formats byte for byte: every number's edge, and texts long enough to be cut
// at 4095 bytes anywhere, a number's digits included.
constexpr int32_t kEdgeNumbers[] = {0,  1,   -1,         9,         10,       -10,
                                    99, 100, 1000000007, INT32_MAX, INT32_MIN};

__attribute__((format(printf, 1, 2))) std::string printed(const char* format, ...) {
    std::vector<char> text(8192);
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would have, which can exceed the buffer: two
    // texts of 5000 give 10017. The limit of 4095 keeps the copy within the bytes really written.
    return std::string(text.data(), std::min<size_t>(static_cast<size_t>(length), 4095));
}

std::string formatted(const std::string& line, const bridge::Results& results,
                      const bridge::BridgeState& state) {
    bridge::ReplyText out;
    out.fill('#');
    const size_t length = bridge::format_reply(bridge::parse_line(line), results, state, 1, out);
    return std::string(out.data(), length);
}

TEST(FormatReply, NumbersAsPrintfShowsThem) {
    for (const int32_t n : kEdgeNumbers) {
        SCOPED_TRACE(n);
        EXPECT_EQ(formatted("NUMLIST\r", {{}, {n}}, {}), printed("%i", n));
        // The first field picks the form of the STATUS reply. At 9 the replies are "S 9 9 3 9" and
        // "P 9 9 3 9"; at -1 they are "S -1 0 0 0" and "F -1  -1", where the two spaces enclose
        // the empty path.
        bridge::BridgeState listed{n, 3, n, {}};
        EXPECT_EQ(formatted("STATUS\r", {{}, {0, n}}, listed),
                  n > 0 ? printed("S %i %i %i %i", n, n, 3, n) : printed("S %i 0 0 0", n));
        EXPECT_EQ(formatted("STATUS\r", {{}, {1, n}}, listed),
                  n > 0 ? printed("P %i %i %i %i", n, n, 3, n) : printed("F %i %s %i", n, "", n));
    }
}

TEST(FormatReply, CutsWhereSnprintfCuts) {
    const std::string path(4090, 'p');
    // The first reply is 2 * length + 17 bytes, 11 of them for INT32_MIN. At 1000 it fits with
    // 2017; at 2044 it would be 4105, so the second text loses its last 8 bytes along with "|b".
    // The PLST text just fits at 4095.
    for (const size_t text_length : {0u, 1u, 1000u, 2044u, 2045u, 2046u, 2047u, 4095u, 5000u}) {
        const std::string text(text_length, 't');
        SCOPED_TRACE(text_length);
        EXPECT_EQ(
            formatted("TRACKINFO 1 2\r", {{text.c_str(), "a", text.c_str(), "b"}, {INT32_MIN}}, {}),
            printed("%s|%s|%i|%s|%s", text.c_str(), "a", INT32_MIN, text.c_str(), "b"));
        EXPECT_EQ(formatted("PLST 1\r", {{text.c_str()}, {}}, {}), printed("%s", text.c_str()));
    }
    bridge::BridgeState file{-1, -1, -123456, {}};
    // Filling all but the last byte gives the longest path the field can hold, ended by the zero
    // from the initializer.
    std::memset(file.path, 'p', sizeof file.path - 1);
    EXPECT_EQ(formatted("STATUS\r", {{}, {1, -5}}, file),
              printed("F %i %s %i", -5, file.path, -123456));
}

}  // namespace

// The command layer's pure steps, without a socket: a line read into its
// command and arguments, and results formatted into a reply.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "commands.h"

using namespace std::string_literals;

namespace {

std::string word_of(const bridge::ParsedLine& parsed) {
    if (parsed.command < 0) return "(none)";
    return std::string(bridge::serial_commands()[static_cast<size_t>(parsed.command)].word);
}

struct ParseCase {
    std::string line;
    std::string word;
    std::array<int32_t, 3> numbers;
    std::string path;
};

void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.line; }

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
    out.fill('#');
    const size_t length =
        bridge::format_reply(bridge::parse_line(c.line), c.results, c.state, c.framing, out);
    EXPECT_EQ(std::string(out.data(), length), c.text);
}

INSTANTIATE_TEST_SUITE_P(Replies, FormatReply, ::testing::ValuesIn(kReplies),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace

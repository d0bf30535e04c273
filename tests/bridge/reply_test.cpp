// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bridge_settings.h"
#include "reply.h"
#include "settings.h"
#include "temp_dir.h"
#include "write_capture.h"

using namespace test_support;
using namespace std::string_literals;

namespace {

// One call of build_frame: `text` and `version` go in, and `bytes` is the entire output, including
// length bytes, checksum and line end where the version has them.
struct FrameCase {
    const char* name;
    std::string text;
    int version;
    std::string bytes;
    // Counts the text after cutting and padding, without the framing around it: "S 10 0 0 0" is 10
    // bytes in version 0 but 11 in version 1. For a replaced reply it is 26, the whole message
    // with its CR LF.
    size_t text_length;
};

// GoogleTest finds this by argument type and prints the row's name on a failure, not the raw bytes
// of the struct.
void PrintTo(const FrameCase& c, std::ostream* out) { *out << c.name; }

// The longest text a frame carries; 5000 bytes are cut to this, in version 1 with the length bytes
// ff 0f (15 * 256 + 255 = 4095).
const std::string kA4095(4095, 'a');
// Stands in for any text when the version is neither 0 nor 1. It goes out bare, without length
// bytes or checksum, because its own CR LF already ends the line.
const std::string kInvalid = "Invalid protocol version\r\n";
const std::string kBanner = "TOLVANEX 1.2 $Revision: 1.26 $";
// Sent as a reply text when the daemon cannot be reached; its CR LF is text.
const std::string kConnectionError = "ERROR Couldn't connect to zuzov\r\n";

// Golden bytes: every other test takes its frames from build_frame
// (test_support::framed), so these rows pin what they all expect.
const FrameCase kFrames[] = {
    {"v0_invalid_command", "Invalid command", 0, "Invalid command\r\n", 15},
    {"v0_empty", "", 0, "\r\n", 0},
    {"v0_ten_not_padded", "S 10 0 0 0", 0, "S 10 0 0 0\r\n", 10},
    {"v0_cut_at_4095", std::string(5000, 'a'), 0, kA4095 + "\r\n", 4095},
    {"v0_banner", kBanner, 0, kBanner + "\r\n", 30},
    {"v0_connection_error", kConnectionError, 0, kConnectionError + "\r\n", 33},
    {"v1_abc", "abc", 1,
     "\x03\x00"
     "abc\x26\r\n"s,
     3},
    {"v1_empty", "", 1, "\x00\x00\x00\r\n"s, 0},
    {"v1_one_digit", "3", 1,
     "\x01\x00"
     "33\r\n"s,
     1},
    {"v1_nine_not_padded", "S 1 0 0 0", 1, "\x09\x00S 1 0 0 0\x94\r\n"s, 9},
    {"v1_ten_padded", "S 10 0 0 0", 1, "\x0b\x00S 10 0 0 0 \xe4\r\n"s, 11},
    {"v1_eleven_not_padded", "S 100 0 0 0", 1, "\x0b\x00S 100 0 0 0\xf4\r\n"s, 11},
    {"v1_twelve_not_padded", "S 10 10 10 0", 1, "\x0c\x00S 10 10 10 0\x26\r\n"s, 12},
    {"v1_thirteen_padded", "S 12 3 45 6 7", 1, "\x0e\x00S 12 3 45 6 7 \x7f\r\n"s, 14},
    {"v1_fourteen_not_padded", "S 12 3 45 6 78", 1, "\x0e\x00S 12 3 45 6 78\x97\r\n"s, 14},
    {"v1_sum_13_gives_14", "ddE", 1,
     "\x03\x00"
     "ddE\x0e\r\n"s,
     3},
    {"v1_sum_10_gives_11", "ddB", 1,
     "\x03\x00"
     "ddB\x0b\r\n"s,
     3},
    {"v1_sum_13_after_padding", "dddddddddi", 1,
     "\x0b\x00"
     "dddddddddi \x0e\r\n"s,
     11},
    {"v1_high_bytes_wrap_to_13", "\x80\x80\r", 1, "\x03\x00\x80\x80\r\x0e\r\n"s, 3},
    {"v1_266_not_padded", std::string(266, 'a'), 1,
     "\x0a\x01"s + std::string(266, 'a') + "\xca\r\n", 266},
    {"v1_two_length_bytes", std::string(300, 'a'), 1,
     "\x2c\x01"s + std::string(300, 'a') + "\xac\r\n", 300},
    {"v1_banner", kBanner, 1, "\x1e\x00"s + kBanner + "\x1a\r\n", 30},
    {"v1_connection_error", kConnectionError, 1, "\x21\x00"s + kConnectionError + "\x3c\r\n", 33},
    {"v1_cut_at_4095", std::string(5000, 'a'), 1, "\xff\x0f"s + kA4095 + "\x9f\r\n", 4095},
    {"v2_replaced", "abc", 2, kInvalid, 26},
    {"v_minus_1_replaced", "abc", -1, kInvalid, 26},
    {"v256_replaced", "abc", 256, kInvalid, 26},
    {"v257_replaced", "", 257, kInvalid, 26},
};

// The row names become part of the test names, so they must be unique and hold nothing but
// letters, digits and underscores.
class FrameTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameTest, BuildsTheExactBytes) {
    const FrameCase& c = GetParam();
    bridge::FrameBuffer out;
    // A byte that build_frame counts but does not write shows up as '#' in the comparison.
    out.fill('#');
    const bridge::Frame frame = bridge::build_frame(c.text, c.version, out);
    // Fatal, because the next line reads frame.size bytes and must not run past the buffer.
    ASSERT_LE(frame.size, out.size());
    EXPECT_EQ(std::string(out.data(), frame.size), c.bytes);
    EXPECT_EQ(frame.text_length, c.text_length);
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameTest, ::testing::ValuesIn(kFrames),
                         [](const auto& row) { return std::string(row.param.name); });

// The checksum is the byte sum modulo 256, with 10 and 13 raised by one so that it cannot look
// like a line end. The wrap comes first: "ddB" sums to 266, which wraps to 10 and becomes 11.
struct ChecksumCase {
    const char* name;
    std::string text;
    unsigned checksum;
};

void PrintTo(const ChecksumCase& c, std::ostream* out) { *out << c.name; }

const ChecksumCase kChecksums[] = {
    {"abc", "abc", 38},
    {"empty", "", 0},
    {"sum_10", "\n", 11},
    {"sum_13", "\r", 14},
    {"sum_266_is_10", "ddB", 11},
    {"sum_269_is_13", "ddE", 14},
    {"sum_11_untouched", "\x0b", 11},
    {"sum_14_untouched", "\x0e", 14},
    {"wraps", "\xff\x02", 1},
    {"wraps_to_zero", "\x80\x80", 0},
    {"high_bytes_unsigned", "\xf0\x0f", 255},
};

class ChecksumTest : public ::testing::TestWithParam<ChecksumCase> {};

// Bytes count as 0 to 255: f0 and 0f give 240 + 15 = 255, and 80 80 gives 256, which wraps to 0.
TEST_P(ChecksumTest, SumsBytesAndAvoidsLineEnds) {
    EXPECT_EQ(bridge::reply_checksum(GetParam().text), GetParam().checksum);
}

INSTANTIATE_TEST_SUITE_P(Checksums, ChecksumTest, ::testing::ValuesIn(kChecksums),
                         [](const auto& row) { return std::string(row.param.name); });

// Looks at the whole length, not at its low byte: 266 is sent as 0a 01 and still gets no padding.
TEST(PadReplyLength, PadsExactlyTenAndThirteen) {
    for (size_t length = 0; length <= 300; ++length) {
        std::string text(length, 'x');
        // Two marker bytes follow the text: the first is the room a pad may take, the second shows
        // that no more than one byte is written.
        text.resize(length + 2, '#');
        const size_t padded = bridge::pad_reply_length(text, length);
        const bool pads = length == 10 || length == 13;
        EXPECT_EQ(padded, pads ? length + 1 : length) << "length " << length;
        EXPECT_EQ(text[length], pads ? ' ' : '#') << "length " << length;
        EXPECT_EQ(text[length + 1], '#') << "length " << length;
    }
}

// The span ends right after the 10 bytes of text, so there is no room for the pad and the length
// stays 10. The two bytes behind the span would reveal a write past its end.
TEST(PadReplyLength, NeverWritesPastTheBuffer) {
    std::string text(12, 'x');
    EXPECT_EQ(bridge::pad_reply_length(std::span(text.data(), 10), 10), 10u);
    EXPECT_EQ(text, std::string(12, 'x'));
}

// The framing as the start-up code looks it up in the settings file, and
// replies sent with it in this process, descriptor 1 captured, every case
// starting from an empty settings cache.
class SendReplyTest : public ::testing::Test {
  protected:
    // Emptied on both sides: a version cached by an earlier test would hide this case's file, and
    // one left behind would reach the next test.
    SendReplyTest() { empty_settings_cache(); }
    ~SendReplyTest() override { empty_settings_cache(); }

    static void empty_settings_cache() { settings_get(nullptr, nullptr, nullptr, nullptr, 0); }

    void settings(const std::string& content) { dir.write("zerizar.ini", content); }

    TempDir dir;
};

// Replies sent with send_reply, one after the other.
struct ReplyCase {
    // Each element of `writes` is one write to the descriptor, so a frame sent in two parts fails
    // even when its bytes are right. `version` is the number framing_setting must return, also
    // when it is one that send_reply refuses.
    const char* name;
    std::optional<std::string> settings;  // nullopt: no settings file
    std::vector<std::string> texts;
    int version;
    std::vector<std::string> writes;
    int returned;  // by the last reply
};

void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }

const std::string kAbcFramed =
    "\x03\x00"
    "abc\x26\r\n"s;

const std::string kVersion1 = "serial_protocol_version=1\n";
const std::string kVersion2 = "serial_protocol_version=2\n";

// A missing file, a missing key and a value that is no number all give framing 0. Text after the
// number is ignored, and so is the section the key stands in. Framing 2 is passed on as it is and
// costs every reply its text.
const ReplyCase kReplies[] = {
    {"no_settings_file", std::nullopt, {"Invalid command"}, 0, {"Invalid command\r\n"}, 15},
    {"no_version_key", "serial_port_speed=9600\n", {"abc"}, 0, {"abc\r\n"}, 3},
    {"version_0", "serial_protocol_version=0\n", {"abc"}, 0, {"abc\r\n"}, 3},
    {"version_1", kVersion1, {"abc"}, 1, {kAbcFramed}, 3},
    {"version_1_in_a_section", "[serial]\n" + kVersion1, {"abc"}, 1, {kAbcFramed}, 3},
    {"version_trailing_text", "serial_protocol_version = 1 x\r\n", {"abc"}, 1, {kAbcFramed}, 3},
    {"version_not_a_number", "serial_protocol_version=one\n", {"abc"}, 0, {"abc\r\n"}, 3},
    {"version_1_padded", kVersion1, {"S 10 0 0 0"}, 1, {"\x0b\x00S 10 0 0 0 \xe4\r\n"s}, 11},
    {"version_1_empty", kVersion1, {""}, 1, {"\x00\x00\x00\r\n"s}, 0},
    {"version_1_every_reply", kVersion1, {"abc", "abc"}, 1, {kAbcFramed, kAbcFramed}, 3},
    {"version_2_replaces_the_banner", kVersion2, {kBanner}, 2, {kInvalid}, 26},
    {"version_2_replaces_every_reply", kVersion2, {kBanner, "12"}, 2, {kInvalid, kInvalid}, 26},
    {"cut_at_4095_in_one_write", std::nullopt, {kA4095 + "tail"}, 0, {kA4095 + "\r\n"}, 4095},
};

// SendReplyTest is already a Test, so the parameter comes from the bare interface; TestWithParam
// would bring in a second Test base.
class SendReplyCaseTest : public SendReplyTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(SendReplyCaseTest, WritesEachFrameInOneWrite) {
    const ReplyCase& c = GetParam();
    if (c.settings) settings(*c.settings);
    // The settings must be on disk before this, as the lookup may fill the cache.
    const int framing = bridge::framing_setting("zerizar.ini");
    WriteCapture out(1);
    int returned = -1;
    for (const std::string& text : c.texts) returned = bridge::send_reply(framing, text);
    const std::vector<std::string> writes = out.writes();
    EXPECT_EQ(writes, c.writes);
    EXPECT_EQ(returned, c.returned);
    EXPECT_EQ(framing, c.version);
}

INSTANTIATE_TEST_SUITE_P(Replies, SendReplyCaseTest, ::testing::ValuesIn(kReplies),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace

// SPDX-License-Identifier: MIT
// The reply decoder against golden frames, the bridge's own frame builder, and
// the ways a serial line spoils frames.
#include "reply_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "framed.h"
#include "reply.h"
#include "verdict_names.h"

using namespace std::string_literals;

using test_support::framed;

namespace {

// Feeds byte streams to the reply decoder one byte at a time and compares the verdicts, with the
// text kept for each, against expected lists. Nearly every test goes through decode(), which turns
// a stream into strings such as "reply:abc"; three tables of named rows drive the parameterized
// suites, and plain tests cover positions, interleaving and lengths. Framing 0 is the text and CR
// LF. Framing 1 is a two-byte length, low byte first, the text, one checksum byte and CR LF. The
// checksum is the low byte of the sum of the text's bytes.
constexpr size_t kRoomy = 4096;

// Every verdict the stream gives, as "verdict:text" (the text as kept).
std::vector<std::string> decode(int framing, std::string_view stream, size_t capacity = kRoomy) {
    // One byte more than the decoder is told of: the '#' past the end is a guard, checked after
    // each byte fed, so an overrun shows at the byte that caused it. It also keeps the buffer
    // non-empty at capacity 0.
    std::vector<char> buffer(capacity + 1, '#');
    reply_decoder decoder;
    reply_decoder_init(&decoder, framing, buffer.data(), capacity);
    std::vector<std::string> verdicts;
    for (const char byte : stream) {
        const reply_verdict verdict = reply_decoder_feed(&decoder, static_cast<uint8_t>(byte));
        EXPECT_EQ(buffer[capacity], '#') << "written past the buffer";
        // A reply cut off by the end of the stream leaves no entry, so a test sees it only as a
        // missing verdict.
        if (verdict == REPLY_PENDING) continue;
        EXPECT_LE(reply_decoder_length(&decoder), capacity);
        // The text is copied out at once, because the next reply is written into the same buffer.
        verdicts.push_back(std::string(remote::verdict_name(verdict)) + ":" +
                           std::string(buffer.data(), reply_decoder_length(&decoder)));
    }
    return verdicts;
}

// The prefix has to match what verdict_name gives for an accepted reply.
std::string text_verdict(std::string_view text) { return "reply:" + std::string(text); }

struct Golden {
    const char* name;
    int framing;
    std::string text;                   // what the bridge is asked to send
    std::string frame;                  // the bytes on the line
    // A list, since one text can come back as several replies: in framing 0 a CR LF inside the
    // text ends a reply early.
    std::vector<std::string> verdicts;  // what the decoder yields
};
// GoogleTest finds this by argument type and prints the row's name in place of its raw bytes.
void PrintTo(const Golden& row, std::ostream* out) { *out << row.name; }

// 266 is 0x010a, so the low length byte equals LF although the text is not padded; padding depends
// on the whole length being 10 or 13.
const std::string k266 = std::string(266, 'x');
const std::string kConnectionError = "ERROR Couldn't connect to zuzov\r\n";

// Checksum example: "abc" sums to 0x61 + 0x62 + 0x63 = 0x126, sent as 0x26. "VZZ" gives 0x0a, the
// code of LF, and goes out as 0x0b; "YZZ" gives 0x0d, CR, and goes out as 0x0e. The s suffix keeps
// the zero bytes in the string. Literals are split before "abc" because a hex escape would
// otherwise take in the letters a to f.
const std::vector<Golden> kGolden = {
    {"Empty", 1, "", "\x00\x00\x00\r\n"s, {"reply:"}},
    {"Short",
     1,
     "abc",
     "\x03\x00"s
     "abc\x26\r\n",
     {"reply:abc"}},
    {"TenPadded", 1, "S 50 0 0 0", "\x0b\x00S 50 0 0 0 \xe8\r\n"s, {"reply:S 50 0 0 0 "}},
    {"ThirteenPadded",
     1,
     "P 50 2 3 1234",
     "\x0e\x00P 50 2 3 1234 \x84\r\n"s,
     {"reply:P 50 2 3 1234 "}},
    {"LowLengthByteTen", 1, k266, "\x0a\x01"s + k266 + "\xb0\r\n", {text_verdict(k266)}},
    {"SumTenSentAsEleven", 1, "VZZ", "\x03\x00VZZ\x0b\r\n"s, {"reply:VZZ"}},
    {"SumThirteenSentAsFourteen", 1, "YZZ", "\x03\x00YZZ\x0e\r\n"s, {"reply:YZZ"}},
    {"ConnectionErrorIsOneFrame",
     1,
     kConnectionError,
     "\x21\x00"s + kConnectionError + "\x3c\r\n",
     {text_verdict(kConnectionError)}},
    {"BareEmpty", 0, "", "\r\n", {"reply:"}},
    {"Bare", 0, "Invalid command", "Invalid command\r\n", {"reply:Invalid command"}},
    {"BareTenNotPadded", 0, "S 50 0 0 0", "S 50 0 0 0\r\n", {"reply:S 50 0 0 0"}},
    {"BareConnectionErrorIsTwoReplies",
     0,
     kConnectionError,
     kConnectionError + "\r\n",
     {"reply:ERROR Couldn't connect to zuzov", "reply:"}},
};

// Test names from the rows' own names.
struct ByName {
    // A template, so that one functor names the rows of all three tables. GoogleTest needs the
    // names unique within a suite and made of letters, digits and underscores.
    template <typename Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
        return row.param.name;
    }
};

class GoldenFrame : public ::testing::TestWithParam<Golden> {};

TEST_P(GoldenFrame, IsWhatTheBridgeSendsAndDecodesToItsText) {
    const Golden& row = GetParam();
    // Checking the builder against the same bytes keeps the two sides from agreeing on a wrong
    // format.
    EXPECT_EQ(framed(row.text, row.framing), row.frame);
    EXPECT_EQ(decode(row.framing, row.frame), row.verdicts);
}

INSTANTIATE_TEST_SUITE_P(Frames, GoldenFrame, ::testing::ValuesIn(kGolden), ByName());

// All golden frames of a framing back to back, twice: each verdict comes at
// the last byte of its frame, and the state carries over between frames.
TEST(ReplyDecoder, FramesBackToBackGiveEachVerdictAtItsLastByte) {
    for (const int framing : {0, 1}) {
        std::string stream;
        std::vector<size_t> last_bytes;
        std::vector<std::string> expected;
        // The second round also puts the first row's frame after the last one's.
        for (int round = 0; round < 2; ++round) {
            for (const Golden& row : kGolden) {
                if (row.framing != framing) continue;
                stream += row.frame;
                expected.insert(expected.end(), row.verdicts.begin(), row.verdicts.end());
                // The index of the frame's LF: the empty frame takes 5 bytes and ends at 4, "abc"
                // takes 8 more and ends at 12.
                last_bytes.push_back(stream.size() - 1);
            }
        }
        EXPECT_EQ(decode(framing, stream), expected) << "framing " << framing;
        // Positions are compared in framing 1 only, where each row gives exactly one verdict; in
        // framing 0 the connection error gives two for one recorded position.
        if (framing == 1) {
            std::array<char, kRoomy> buffer{};
            reply_decoder decoder;
            reply_decoder_init(&decoder, framing, buffer.data(), buffer.size());
            std::vector<size_t> verdict_at;
            for (size_t i = 0; i < stream.size(); ++i) {
                if (reply_decoder_feed(&decoder, static_cast<uint8_t>(stream[i])) != REPLY_PENDING)
                    verdict_at.push_back(i);
            }
            EXPECT_EQ(verdict_at, last_bytes);
        }
    }
}

// Two lines decoded at once, byte by byte in turn: nothing is shared.
TEST(ReplyDecoder, TwoDecodersInterleavedKeepTheirOwnState) {
    const std::string first = framed("3", 1) + framed("S 50 0 0 0", 1);
    const std::string second = framed("(null)", 1) + framed(k266, 1);
    std::array<char, kRoomy> one{}, two{};
    reply_decoder a, b;
    reply_decoder_init(&a, 1, one.data(), one.size());
    reply_decoder_init(&b, 1, two.data(), two.size());
    std::vector<std::string> from_a, from_b;
    // The streams differ in length, so the longer one runs on alone after the other has ended.
    for (size_t i = 0; i < std::max(first.size(), second.size()); ++i) {
        if (i < first.size() &&
            reply_decoder_feed(&a, static_cast<uint8_t>(first[i])) == REPLY_TEXT)
            from_a.emplace_back(one.data(), reply_decoder_length(&a));
        if (i < second.size() &&
            reply_decoder_feed(&b, static_cast<uint8_t>(second[i])) == REPLY_TEXT)
            from_b.emplace_back(two.data(), reply_decoder_length(&b));
    }
    EXPECT_EQ(from_a, (std::vector<std::string>{"3", "S 50 0 0 0 "}));
    EXPECT_EQ(from_b, (std::vector<std::string>{"(null)", k266}));
}

// Every length the bridge can send, in both framings, through the bridge's
// own frame builder (the padded lengths included).
TEST(ReplyDecoder, EveryTextTheBridgeFramesComesBackAsSent) {
    for (const int framing : {0, 1}) {
        // Going past 255 brings the high length byte into use.
        for (size_t length = 0; length <= 300; ++length) {
            std::string text(length, '\0');
            // The bytes run from 32 to 121, so no CR or LF in the text can end a bare reply early.
            for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>(' ' + i % 90);
            const bool padded = framing == 1 && (length == 10 || length == 13);
            const std::string sent = padded ? text + " " : text;
            ASSERT_EQ(decode(framing, framed(text, framing)), std::vector{text_verdict(sent)})
                << "framing " << framing << ", length " << length;
        }
        // The builder cuts the text to kMaxReplyLength, so "cut" must not come back. kRoomy has to
        // be at least that long, or the verdict would be "too long".
        const std::string longest(bridge::kMaxReplyLength, 'y');
        EXPECT_EQ(decode(framing, framed(longest + "cut", framing)),
                  std::vector{text_verdict(longest)});
    }
}

// The checksum the decoder, the remote and the firmware share, against the
// bridge's: every sum, and texts whose sums wrap or land on a line byte.
TEST(ReplyDecoder, ChecksumIsTheBridges) {
    for (unsigned sum = 0; sum < 256; ++sum) {
        const std::string text(1, static_cast<char>(sum));
        EXPECT_EQ(reply_decoder_checksum_of_sum(static_cast<uint8_t>(sum)),
                  bridge::reply_checksum(text))
            << "sum " << sum;
    }
    const std::string texts[] = {"",         "abc",      "\x05\x08",
                                 "\xff\x0e", "\xff\x0b", std::string(300, 'y')};
    for (const std::string& text : texts) {
        EXPECT_EQ(
            reply_decoder_checksum(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
            bridge::reply_checksum(text))
            << ::testing::PrintToString(text);
    }
    EXPECT_EQ(reply_decoder_checksum(reinterpret_cast<const uint8_t*>("abc"), 3), 38);
}

// In framing 0 only CR LF ends a reply: a CR or LF alone belongs to the text.
TEST(ReplyDecoder, BareLineEndsOnlyAtCrLf) {
    EXPECT_EQ(decode(0, "a\rb\r\n"), std::vector{text_verdict("a\rb")});
    EXPECT_EQ(decode(0, "a\nb\r\n"), std::vector{text_verdict("a\nb")});
    // A CR can be judged only by the byte after it: here the first proves to be text and the
    // second ends the reply.
    EXPECT_EQ(decode(0, "a\r\r\n"), std::vector{text_verdict("a\r")});
    EXPECT_EQ(decode(0, "\n\r\r\n\r\n"), (std::vector{text_verdict("\n\r"), text_verdict("")}));
    EXPECT_EQ(decode(0, "no line end yet\r"), std::vector<std::string>{});
}

struct Overlong {
    const char* name;
    int framing;
    // Room for text alone; the length, checksum and line end take none of it.
    size_t capacity;
    std::string stream;
    std::vector<std::string> verdicts;
};
void PrintTo(const Overlong& row, std::ostream* out) { *out << row.name; }

// With room for 4, "abcd" fits because the CR that ends it is not counted, while in "abc\rd" the
// CR is text and the d finds no place. The checksum covers the dropped bytes too: "NUMLIST" is
// reported as too long and not as a bad checksum.
const std::vector<Overlong> kOverlong = {
    {"Bare", 0, 4, "NUMLIST\r\nok\r\n", {"too long:NUML", "reply:ok"}},
    {"BareCrAtTheLimit",
     0,
     4,
     "abcd\r\n"
     "abc\rd\r\n",
     {"reply:abcd", "too long:abc\r"}},
    {"BareNoRoomAtAll", 0, 0, "abc\r\n\r\n", {"too long:", "reply:"}},
    {"Framed", 1, 4, framed("NUMLIST", 1) + framed("ok", 1), {"too long:NUML", "reply:ok"}},
    {"FramedExactFit", 1, 3, framed("abc", 1), {"reply:abc"}},
    {"FramedNoRoomAtAll", 1, 0, framed("abc", 1) + framed("", 1), {"too long:", "reply:"}},
    {"FramedBadChecksumOverridesTooLong",
     1,
     2,
     "\x03\x00"
     "abc\x27\r\n"s +
         framed("ok", 1),
     {"bad checksum:ab", "reply:ok"}},
};

class OverlongReply : public ::testing::TestWithParam<Overlong> {};

// Most rows end with a reply that fits, which shows that the skipped bytes leave nothing behind in
// the decoder.
TEST_P(OverlongReply, KeepsWhatFitsSkipsTheRestAndGoesOn) {
    const Overlong& row = GetParam();
    EXPECT_EQ(decode(row.framing, row.stream, row.capacity), row.verdicts);
}

INSTANTIATE_TEST_SUITE_P(Replies, OverlongReply, ::testing::ValuesIn(kOverlong), ByName());

struct Spoiled {
    const char* name;
    std::string stream;
    std::vector<std::string> verdicts;
};
void PrintTo(const Spoiled& row, std::ostream* out) { *out << row.name; }

// Must stay above kSpoiled, which copies it while being built: globals in one source file are
// initialized in order of definition.
const std::string kNext = framed("next", 1);

// With a text byte lost, "ac" and the checksum fill the three text places, CR is taken for the
// checksum, and LF stands where CR is due. The bytes 01 01 claim 257 bytes of text, far more than
// the two 9-byte frames behind them, yet both must be found. An unraised checksum of 0x0a is
// refused even though it is the true sum.
const std::vector<Spoiled> kSpoiled = {
    {"ChecksumByteChanged",
     "\x03\x00"
     "abc\x27\r\n"s +
         kNext,
     {"bad checksum:abc", "reply:next"}},
    {"TextByteChanged",
     "\x03\x00"
     "abd\x26\r\n"s +
         kNext,
     {"bad checksum:abd", "reply:next"}},
    {"ChecksumSentUnbumped", "\x03\x00VZZ\x0a\r\n"s + kNext, {"bad checksum:VZZ", "reply:next"}},
    {"TextByteLost",
     "\x03\x00"
     "ac\x26\r\n"s +
         kNext,
     {"lost sync:", "reply:next"}},
    {"ByteAdded",
     "\x03\x00"
     "abxc\x26\r\n"s +
         kNext,
     {"lost sync:", "reply:next"}},
    {"TrailerNotCrLf",
     "\x03\x00"
     "abc\x26\r\r\n"s +
         kNext,
     {"lost sync:", "reply:next"}},
    // No CR LF ends the frame: it is lost without a word, the next one found.
    {"TrailerLfMissing",
     "\x03\x00"
     "abc\x26\r"s +
         kNext,
     {"reply:next"}},
    {"LengthTenNeverSent",
     "\x0a\x00"
     "0123456789\x0d\r\n"s +
         kNext,
     {"lost sync:", "reply:next"}},
    // Garbage claiming a length the bridge never sends: the frame after it is
    // found all the same.
    {"LengthAboveTheLongest", "\x00\x10"s + kNext + kNext, {"reply:next", "reply:next"}},
    {"LengthClaimingTheNextFrames", "\x01\x01"s + kNext + kNext, {"reply:next", "reply:next"}},
    {"FramingZeroLines",
     "3\r\nS 50 0 0 0\r\n"s + kNext,
     {"lost sync:", "lost sync:", "reply:next"}},
    {"StartedMidFrame", "bc\x26\r\n"s + kNext, {"lost sync:", "reply:next"}},
};

class SpoiledFrame : public ::testing::TestWithParam<Spoiled> {};

// The whole list is compared, so an extra report fails a row just as a missing one does.
TEST_P(SpoiledFrame, IsReportedAndTheNextFrameDecodes) {
    EXPECT_EQ(decode(1, GetParam().stream), GetParam().verdicts);
}

INSTANTIATE_TEST_SUITE_P(Line, SpoiledFrame, ::testing::ValuesIn(kSpoiled), ByName());

}  // namespace

// SPDX-License-Identifier: MIT
// The reply decoder on a line that spoils bytes: one byte gained, lost or
// changed costs at most the frame it falls in, and after any burst of garbage
// the first whole frame comes out.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "framed.h"
#include "reply_decoder.h"

using test_support::framed;

namespace {

// The texts of the guide's framing 1 examples (tests/docs pins those frames
// to the guide).
const std::vector<std::string> kGuideTexts = {"3",
                                              "-1",
                                              "TOLVANEX 1.2 $Revision: 1.26 $",
                                              "S 50 0 0 0",
                                              "P 100 1 4 200",
                                              "P 50 1 2 99",
                                              std::string(266, 'a'),
                                              "(null)|(null)|0|(null)|",
                                              "ERROR Couldn't connect to zuzov\r\n",
                                              ""};

constexpr size_t kRoomy = 4096;

struct Reply {
    reply_verdict verdict;
    std::string text;
    size_t at;  // the byte that gave it
};

std::vector<Reply> decode(std::string_view stream, size_t capacity) {
    std::vector<char> buffer(capacity);
    reply_decoder decoder;
    reply_decoder_init(&decoder, 1, buffer.data(), capacity);
    std::vector<Reply> replies;
    for (size_t at = 0; at < stream.size(); ++at) {
        const reply_verdict verdict =
            reply_decoder_feed(&decoder, static_cast<uint8_t>(stream[at]));
        if (verdict != REPLY_PENDING) {
            replies.push_back(
                {verdict, std::string(buffer.data(), reply_decoder_length(&decoder)), at});
        }
    }
    return replies;
}

// A reply's text as framed: padded as the bridge sends it.
std::string as_sent(std::string_view text) {
    const std::string frame = framed(text, 1);
    return frame.substr(2, frame.size() - 5);
}

// Every whole reply must be a frame that really ends at its byte.
void expect_sound(const std::vector<Reply>& replies, std::string_view stream) {
    for (const Reply& reply : replies) {
        if (reply.verdict != REPLY_TEXT) continue;
        const std::string frame = framed(reply.text, 1);
        ASSERT_TRUE(stream.substr(0, reply.at + 1).ends_with(frame))
            << "no such frame: " << reply.text;
    }
}

// The whole replies (TEXT and TOO_LONG) as "verdict:text".
std::vector<std::string> whole(const std::vector<Reply>& replies) {
    std::vector<std::string> out;
    for (const Reply& reply : replies) {
        if (reply.verdict == REPLY_TEXT || reply.verdict == REPLY_TOO_LONG) {
            out.push_back((reply.verdict == REPLY_TEXT ? "reply:" : "too long:") + reply.text);
        }
    }
    return out;
}

struct Session {
    std::string stream;
    std::vector<size_t> ends;           // one past each frame's last byte
    std::vector<std::string> expected;  // each frame's whole reply
};

Session session_of(const std::vector<std::string>& texts, size_t capacity) {
    Session session;
    for (const std::string& text : texts) {
        session.stream += framed(text, 1);
        session.ends.push_back(session.stream.size());
        const std::string sent = as_sent(text);
        session.expected.push_back(
            sent.size() <= capacity ? "reply:" + sent : "too long:" + sent.substr(0, capacity));
    }
    return session;
}

size_t frame_of(const Session& session, size_t at) {
    size_t frame = 0;
    while (frame + 1 < session.ends.size() && at >= session.ends[frame]) ++frame;
    return frame;
}

// The replies are the session's, in order, but for the touched frame's, which
// may be missing or come out changed: a frame the damage made of it that its
// checksum cannot tell (a sum of 10 and one of 11 share a checksum; "00 00 00"
// with a 01 in front is the frame of one NUL). Counts those.
bool costs_at_most(const std::vector<std::string>& got, const Session& session, size_t touched,
                   size_t& passed_for_sound) {
    std::vector<std::string> without = session.expected;
    without.erase(without.begin() + static_cast<ptrdiff_t>(touched));
    if (got == without || got == session.expected) return true;
    if (got.size() != session.expected.size()) return false;
    for (size_t i = 0; i < got.size(); ++i) {
        if (i != touched && got[i] != session.expected[i]) return false;
    }
    ++passed_for_sound;
    return true;
}

const uint8_t kValues[] = {0x00, 0x01, 0x0a, 0x0b, 0x0d, 0x0e, 0x20, 0x21, 0x3c, 0x7f, 0x80, 0xff};

enum class Damage { gained, lost, changed };

// Every single byte gained, lost or changed at every position of the frames
// [first, last) of the session. Counts the spoiled streams tried, and those
// where the touched frame came out changed.
void check_single_bytes(const Session& session, size_t first, size_t last, size_t capacity,
                        size_t& tried, size_t& passed_for_sound) {
    const size_t from = first == 0 ? 0 : session.ends[first - 1];
    const size_t to = session.ends[last - 1];
    const auto check = [&](const std::string& spoiled, size_t at, Damage damage, uint8_t value) {
        ++tried;
        const std::vector<Reply> replies = decode(spoiled, capacity);
        expect_sound(replies, spoiled);
        const bool changed = damage == Damage::changed;
        if (costs_at_most(whole(replies), session, frame_of(session, at), passed_for_sound)) return;
        ADD_FAILURE() << "byte " << at
                      << (damage == Damage::gained ? " gained "
                          : changed                ? " changed to "
                                                   : " lost ")
                      << int{value} << ", capacity " << capacity << ": "
                      << testing::PrintToString(whole(replies));
    };
    for (size_t at = from; at < to; ++at) {
        std::string lost = session.stream;
        lost.erase(at, 1);
        check(lost, at, Damage::lost, 0);
        for (const uint8_t value : kValues) {
            std::string gained = session.stream;
            gained.insert(gained.begin() + static_cast<ptrdiff_t>(at), static_cast<char>(value));
            check(gained, at, Damage::gained, value);
            if (static_cast<uint8_t>(session.stream[at]) == value) continue;
            std::string changed = session.stream;
            changed[at] = static_cast<char>(value);
            check(changed, at, Damage::changed, value);
        }
        if (testing::Test::HasFailure()) break;
    }
}

// Each of the guide's frames between two others, and all of them back to
// back: damage anywhere in them costs only the frame it falls in.
TEST(ReplyDecoderDamage, OneByteGainedLostOrChangedCostsOnlyItsFrame) {
    size_t tried = 0, passed_for_sound = 0;
    for (const std::string& text : kGuideTexts) {
        const Session session = session_of({"before", text, "after"}, kRoomy);
        check_single_bytes(session, 1, 2, kRoomy, tried, passed_for_sound);
    }
    const Session session = session_of(kGuideTexts, kRoomy);
    check_single_bytes(session, 0, kGuideTexts.size(), kRoomy, tried, passed_for_sound);
    std::printf("%zu spoiled streams, %zu with the touched frame changed but sound\n", tried,
                passed_for_sound);
    EXPECT_GT(tried, 10000u);
    // The checksum is one byte: a damaged frame taken for sound stays rare.
    EXPECT_LE(passed_for_sound * 100, tried);
}

// A firmware's small buffer: the same for replies that fit it with the four
// bytes of a frame's length, checksum and CR to spare.
TEST(ReplyDecoderDamage, OneByteCostsOnlyItsFrameWithASmallBuffer) {
    constexpr size_t kSmall = 64;
    std::vector<std::string> fitting;
    for (const std::string& text : kGuideTexts) {
        if (as_sent(text).size() + 4 <= kSmall) fitting.push_back(text);
    }
    size_t tried = 0, passed_for_sound = 0;
    check_single_bytes(session_of(fitting, kSmall), 0, fitting.size(), kSmall, tried,
                       passed_for_sound);
    EXPECT_LE(passed_for_sound * 100, tried);
}

std::string random_text(std::mt19937& random) {
    std::uniform_int_distribution<int> pick(0, static_cast<int>(kGuideTexts.size()) + 3);
    const int chosen = pick(random);
    if (chosen < static_cast<int>(kGuideTexts.size()))
        return kGuideTexts[static_cast<size_t>(chosen)];
    std::string text(std::uniform_int_distribution<size_t>(0, 40)(random), ' ');
    for (char& c : text)
        c = static_cast<char>(std::uniform_int_distribution<int>(0x20, 0x7e)(random));
    return text;
}

// Garbage of the kind a noisy line makes: line ends, zeros, blanks, 0xff,
// pieces of frames and any byte.
std::string garbage(std::mt19937& random) {
    std::string bytes;
    const size_t length = std::uniform_int_distribution<size_t>(1, 48)(random);
    while (bytes.size() < length) {
        switch (std::uniform_int_distribution<int>(0, 3)(random)) {
            case 0:
                bytes += static_cast<char>(kValues[random() % std::size(kValues)]);
                break;
            case 1: {
                const std::string frame = framed(random_text(random), 1);
                const size_t from = random() % frame.size();
                bytes += frame.substr(from, random() % (frame.size() - from + 1));
                break;
            }
            default:
                bytes += static_cast<char>(random());
        }
    }
    return bytes;
}

// Seeded, so every run tries the same streams. The frame after the garbage
// must come out whole, unless garbage and frame happen to form a frame of
// their own ending where it ends: counted, and rare.
TEST(ReplyDecoderDamage, AfterAnyGarbageTheFirstWholeFrameComesOut) {
    std::mt19937 random(20);
    constexpr int kTrials = 20000;
    int joined = 0;
    for (int trial = 0; trial < kTrials && !testing::Test::HasFailure(); ++trial) {
        const std::string noise = garbage(random);
        const std::string text = random_text(random);
        const std::string before = framed(random_text(random), 1) + noise;
        const std::string stream = before + framed(text, 1) + framed("end", 1);
        const size_t end = before.size() + framed(text, 1).size() - 1;
        const std::vector<Reply> replies = decode(stream, kRoomy);
        expect_sound(replies, stream);
        const auto at_end = std::find_if(replies.begin(), replies.end(),
                                         [&](const Reply& reply) { return reply.at == end; });
        ASSERT_FALSE(replies.empty());
        EXPECT_EQ(replies.back().text, "end") << "trial " << trial;
        if (at_end != replies.end() && at_end->verdict == REPLY_TEXT &&
            at_end->text == as_sent(text)) {
            continue;
        }
        // Sound, so a reply there is a frame ending there: one that began in the garbage.
        const bool formed = at_end != replies.end() && at_end->verdict == REPLY_TEXT &&
                            framed(at_end->text, 1).size() > framed(text, 1).size();
        EXPECT_TRUE(formed) << "trial " << trial << ": the frame after the garbage was lost";
        joined += formed;
    }
    std::printf("garbage and frame formed one frame in %d of %d trials\n", joined, kTrials);
    EXPECT_LE(joined, kTrials / 500);
}

// Framing 0 replies read as framing 1 (the framings differ): every line ends
// in a lost frame boundary, at once.
TEST(ReplyDecoderDamage, FramingZeroRepliesGiveLostSyncAtEachLine) {
    const std::string lines =
        framed("3", 0) + framed("Morning Coffee", 0) + framed("S 50 0 0 0", 0);
    std::vector<size_t> at;
    for (const Reply& reply : decode(lines, kRoomy)) {
        EXPECT_EQ(reply.verdict, REPLY_LOST_SYNC);
        at.push_back(reply.at);
    }
    EXPECT_EQ(at, (std::vector<size_t>{2, 18, 30}));
}

// After a reset, what was fed before is forgotten: a half frame does not
// swallow the first frame after it.
TEST(ReplyDecoderDamage, ResetForgetsAHalfFrame) {
    std::vector<char> buffer(kRoomy);
    reply_decoder decoder;
    reply_decoder_init(&decoder, 1, buffer.data(), buffer.size());
    for (const char byte : framed(std::string(300, 'x'), 1).substr(0, 100)) {
        ASSERT_EQ(reply_decoder_feed(&decoder, static_cast<uint8_t>(byte)), REPLY_PENDING);
    }
    reply_decoder_reset(&decoder);
    std::vector<std::string> texts;
    for (const char byte : framed("S 50 1 2 0", 1) + framed("3", 1)) {
        if (reply_decoder_feed(&decoder, static_cast<uint8_t>(byte)) == REPLY_TEXT) {
            texts.emplace_back(buffer.data(), reply_decoder_length(&decoder));
        }
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"S 50 1 2 0 ", "3"}));
}

// A line that starts with a frame's first byte lost: before anything came,
// there was no LF that could have been that frame's low length byte (a text of
// 266 bytes has the length 0x010a), so what follows is no frame of its own.
TEST(ReplyDecoderDamage, AtTheStartNoLineEndIsTakenForALengthByte) {
    const std::string first = framed(std::string(266, 'a'), 1);
    const std::string stream = first.substr(1) + framed("3", 1);
    for (const bool reset : {false, true}) {
        std::vector<char> buffer(kRoomy);
        reply_decoder decoder;
        reply_decoder_init(&decoder, 1, buffer.data(), buffer.size());
        if (reset) reply_decoder_reset(&decoder);
        std::vector<std::string> texts;
        for (const char byte : stream) {
            if (reply_decoder_feed(&decoder, static_cast<uint8_t>(byte)) == REPLY_TEXT) {
                texts.emplace_back(buffer.data(), reply_decoder_length(&decoder));
            }
        }
        EXPECT_EQ(texts, (std::vector<std::string>{"3"}))
            << (reset ? "after a reset" : "after init");
    }
}

}  // namespace

// SPDX-License-Identifier: MIT
// The remote device's reply decoder. The first input byte chooses the test:
//   bit 0     the framing;
//   bit 1     stream: the rest is any byte stream, fed in pieces whose sizes the
//             following bytes choose, into a buffer exactly as small as the
//             bits 2-7 choose; the verdicts must be those of feeding it byte by
//             byte; in framing 0 those of a plain reading of the whole stream,
//             in framing 1 each at a CR LF, each whole reply a frame that ends
//             there;
//   bit 1 off round trip: the rest is texts (each a 2-byte length, then that
//             many bytes), framed by the bridge's frame builder one after the
//             other: each comes out as sent, padding included (in framing
//             0, split where it holds CR LF; in framing 1 shaped as the
//             bridge's texts are).
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "reply.h"
#include "reply_decoder.h"

namespace {

constexpr uint8_t kCr = 13, kLf = 10;
constexpr size_t kCapacities[] = {0, 1, 2, 3, 4, 7, 10, 11, 14, 64, 255, 256, 4095, 4096};

struct Verdict {
    reply_verdict verdict;
    size_t at;  // the byte that gave it
    std::string text;
    bool operator==(const Verdict&) const = default;
};

Verdict kept(reply_verdict verdict, size_t at, std::string_view whole, size_t capacity) {
    return {verdict, at, std::string(whole.substr(0, capacity))};
}

// Framing 0 read off the whole stream: each reply ends at the next CR LF.
std::vector<Verdict> read_lines(std::string_view stream, size_t capacity) {
    std::vector<Verdict> out;
    for (size_t start = 0;;) {
        const size_t end = stream.find("\r\n", start);
        if (end == std::string_view::npos) return out;
        const std::string_view text = stream.substr(start, end - start);
        out.push_back(
            kept(text.size() > capacity ? REPLY_TOO_LONG : REPLY_TEXT, end + 1, text, capacity));
        start = end + 2;
    }
}

// Decodes `stream` with a buffer of exactly `capacity` bytes of its own (so
// that the sanitizer sees any access outside it), in pieces of the sizes
// `pieces` gives in turn (0 means 1).
std::vector<Verdict> decode(int framing, std::string_view stream, size_t capacity,
                            std::string_view pieces) {
    const auto buffer = std::make_unique<char[]>(capacity);
    reply_decoder decoder;
    reply_decoder_init(&decoder, framing, buffer.get(), capacity);
    std::vector<Verdict> out;
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
    for (size_t at = 0, piece = 0; at < stream.size(); ++piece) {
        const size_t wanted =
            pieces.empty() ? 1 : static_cast<uint8_t>(pieces[piece % pieces.size()]);
        const size_t count = std::min(std::max<size_t>(wanted, 1), stream.size() - at);
        for (size_t done = 0; done < count;) {
            reply_verdict verdict = REPLY_PENDING;
            done += reply_decoder_feed_bytes(&decoder, bytes + at + done, count - done, &verdict);
            if (verdict == REPLY_PENDING) continue;
            const size_t length = reply_decoder_length(&decoder);
            FUZZ_CHECK(length <= capacity);
            out.push_back({verdict, at + done - 1, std::string(buffer.get(), length)});
        }
        at += count;
    }
    return out;
}

// Framing 1: every verdict comes at the LF of a CR LF, and every whole reply
// is a frame that really ends there.
void check_frames(const std::vector<Verdict>& verdicts, std::string_view stream, size_t capacity) {
    static bridge::FrameBuffer frame;
    for (const Verdict& verdict : verdicts) {
        const std::string_view before = stream.substr(0, verdict.at + 1);
        FUZZ_CHECK(before.ends_with("\r\n"));
        if (verdict.verdict == REPLY_LOST_SYNC) FUZZ_CHECK(verdict.text.empty());
        if (verdict.verdict == REPLY_TOO_LONG) FUZZ_CHECK(verdict.text.size() == capacity);
        if (verdict.verdict != REPLY_TEXT) continue;
        const bridge::Frame built = bridge::build_frame(verdict.text, 1, frame);
        FUZZ_CHECK(before.ends_with(std::string_view(frame.data(), built.size)));
    }
}

void check_stream(int framing, size_t capacity, std::string_view input) {
    // The first quarter chooses the piece sizes; the rest is the stream. Fed
    // in pieces or byte by byte, the verdicts are the same.
    const std::string_view pieces = input.substr(0, input.size() / 4);
    const std::string_view stream = input.substr(pieces.size());
    const std::vector<Verdict> verdicts = decode(framing, stream, capacity, pieces);
    FUZZ_CHECK(verdicts == decode(framing, stream, capacity, {}));
    if (framing == 0) {
        FUZZ_CHECK(verdicts == read_lines(stream, capacity));
    } else {
        check_frames(verdicts, stream, capacity);
    }
}

// Framing 1 texts as the bridge makes them: no CR LF inside (the decoder finds
// frames at each CR LF, so a text holding CR LF and a frame before it would
// be ambiguous; the connection error's CR LF at its end is in the golden
// tests), and no length of 2560-2815 or 3328-3583, which the decoder takes
// for a framing 0 line (the longest reply, TRACKINFO, is 2059 bytes).
void as_the_bridge_sends(std::string& text) {
    for (size_t at = 1; at < text.size(); ++at) {
        if (text[at - 1] == '\r' && text[at] == '\n') text[at] = ' ';
    }
    const size_t high = text.size() >> 8;
    if (high == kLf || high == kCr) text.resize(2559);
}

void check_round_trip(int framing, std::string_view input) {
    std::vector<std::string> texts;
    std::string stream;
    static bridge::FrameBuffer frame;
    while (input.size() >= 2) {
        const size_t length =
            static_cast<uint8_t>(input[0]) | size_t{static_cast<uint8_t>(input[1])} << 8;
        input.remove_prefix(2);
        std::string text(input.substr(0, length % (bridge::kMaxReplyLength + 2)));
        input.remove_prefix(text.size());
        if (framing == 1) as_the_bridge_sends(text);
        const bridge::Frame built = bridge::build_frame(text, framing, frame);
        stream.append(frame.data(), built.size);
        // The text as framed: cut, and in framing 1 padded, by the builder.
        const std::string sent(frame.data() + (framing == 1 ? 2 : 0), built.text_length);
        if (framing == 1) {
            texts.push_back(sent);
            continue;
        }
        // A bare text holding CR LF comes out in pieces split there.
        for (const Verdict& piece : read_lines(sent + "\r\n", sent.size())) {
            texts.push_back(piece.text);
        }
    }
    const std::vector<Verdict> decoded = decode(framing, stream, bridge::kMaxReplyLength + 1, {});
    FUZZ_CHECK(decoded.size() == texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        FUZZ_CHECK(decoded[i].verdict == REPLY_TEXT && decoded[i].text == texts[i]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int framing = data[0] & 1;
    const std::string_view rest = fuzz::text_of(data + 1, size - 1);
    if (data[0] & 2) {
        check_stream(framing, kCapacities[(data[0] >> 2) % std::size(kCapacities)], rest);
    } else {
        check_round_trip(framing, rest);
    }
    return 0;
}

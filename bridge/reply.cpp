// SPDX-License-Identifier: MIT
#include "reply.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "output.h"
#include "trace.h"

namespace bridge {

size_t pad_reply_length(std::span<char> text, size_t length) {
    // 10 and 13 are the codes of LF and CR: a text of 10 characters grows to 11, one of 13 to 14.
    // Without room for the blank the length stays as it is.
    if ((length == 10 || length == 13) && length < text.size()) text[length++] = ' ';
    return length;
}

// The sum of the bytes modulo 256, moved off the two line end codes: bytes 200 and 66 add up to
// 266, which wraps to 10 and is returned as 11.
uint8_t reply_checksum(std::string_view text) {
    const uint8_t sum =
        std::accumulate(text.begin(), text.end(), uint8_t{0}, [](uint8_t total, char byte) {
            return static_cast<uint8_t>(total + static_cast<uint8_t>(byte));
        });
    return (sum == 10 || sum == 13) ? static_cast<uint8_t>(sum + 1) : sum;
}

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kInvalidVersion = "Invalid protocol version\r\n";

size_t put(FrameBuffer& out, size_t at, std::string_view bytes) {
    std::memcpy(out.data() + at, bytes.data(), bytes.size());
    return at + bytes.size();
}

Frame bare_frame(std::string_view text, FrameBuffer& out) {
    return {put(out, put(out, 0, text), kLineEnd), text.size()};
}

// Low length byte, high length byte, text, checksum, line end: "OK" becomes 02 00 4F 4B 9A 0D 0A.
// Padding comes first, so that the length and the checksum both cover the added blank.
Frame checked_frame(std::string_view text, FrameBuffer& out) {
    constexpr size_t kTextStart = 2;
    // One character more than the longest text, so that even that one could be padded.
    const std::span<char> text_room = std::span(out).subspan(kTextStart, kMaxReplyLength + 1);
    const size_t length = pad_reply_length(text_room, put(out, kTextStart, text) - kTextStart);
    out[0] = static_cast<char>(length & 0xFF);
    out[1] = static_cast<char>(length >> 8);
    const size_t end = kTextStart + length;
    out[end] = static_cast<char>(reply_checksum({out.data() + kTextStart, length}));
    return {put(out, end + 1, kLineEnd), length};
}

__attribute__((format(printf, 2, 0))) size_t format_into(ReplyText& out, const char* format,
                                                         va_list args) {
    const int length = std::vsnprintf(out.data(), out.size(), format, args);
    return length < 0 ? 0 : std::min(static_cast<size_t>(length), kMaxReplyLength);
}

// Process-wide so that a reply costs no stack beyond a few words.
FrameBuffer frame;
// Kept apart from `frame`, because the text is copied from here into the frame with memcpy, which
// must not overlap.
ReplyText formatted;

}  // namespace

Frame build_frame(std::string_view text, int version, FrameBuffer& out) {
    // put copies without a bounds check, so this cut is what limits the bytes written to `out`.
    text = text.substr(0, kMaxReplyLength);
    if (version == 0) return bare_frame(text, out);
    if (version == 1) return checked_frame(text, out);
    return {put(out, 0, kInvalidVersion), kInvalidVersion.size()};
}

// Returns the length of the text as framed, not the bytes sent: "OK" in framing 0 gives 2 although
// 4 bytes go out. A failed write does not show in the result.
int send_reply(int framing, std::string_view text) {
    const Frame built = build_frame(text, framing, frame);
    write_all(1, {frame.data(), built.size});
    trace_out({frame.data(), built.size});
    return static_cast<int>(built.text_length);
}

void ReplyWriter::put(std::string_view piece) {
    // What does not fit is dropped silently, and once the text is full later pieces add nothing.
    const size_t taken = std::min(piece.size(), kMaxReplyLength - length_);
    std::memcpy(out_.data() + length_, piece.data(), taken);
    length_ += taken;
}

void ReplyWriter::put(int32_t number) {
    std::array<char, 11> digits{};  // "-2147483648"
    size_t first = digits.size();
    // Through the magnitude as unsigned: the most negative number has no positive twin.
    uint32_t rest = number < 0 ? 0U - static_cast<uint32_t>(number) : static_cast<uint32_t>(number);
    // Digits are filled in from the right, and the body runs at least once so that 0 gives "0".
    // For -45 it stores 5, then 4, and the sign goes in front.
    do {
        digits[--first] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (number < 0) digits[--first] = '-';
    put(std::string_view(digits.data() + first, digits.size() - first));
}

int reply_printf(int protocol_version, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const size_t length = format_into(formatted, format, args);
    va_end(args);
    return send_reply(protocol_version, {formatted.data(), length});
}

}  // namespace bridge

// SPDX-License-Identifier: MIT
/*
 * Reply output: every line the bridge sends to its serial peer.
 *
 * A reply is a text of at most 4095 characters, framed by the protocol version
 * (the framing) that the start-up code looks up once and hands to every send:
 *   0: the text, CR LF;
 *   1: length (2 bytes, least significant first), the text, reply_checksum of
 *      it, CR LF; a text of exactly 10 or 13 bytes gets one blank added first;
 *   any other: "Invalid protocol version\r\n" in place of the reply.
 * Each frame is built whole and leaves in one write to descriptor 1.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace bridge {

// Appends one blank to the `length` bytes of `text` when `length` is exactly 10
// or 13 and `text` has room; returns the new length.
size_t pad_reply_length(std::span<char> text, size_t length);

// Sum of the bytes modulo 256; a sum of 10 or 13 becomes 11 or 14, so the byte
// can never be taken for a line end.
uint8_t reply_checksum(std::string_view text);

inline constexpr size_t kReplyBufferSize = 4096;
inline constexpr size_t kMaxReplyLength = kReplyBufferSize - 1;
// Length bytes, the longest text (with no room left to pad), checksum, CR LF.
inline constexpr size_t kFrameCapacity = 2 + kMaxReplyLength + 1 + 2;

using FrameBuffer = std::array<char, kFrameCapacity>;
using ReplyText = std::array<char, kReplyBufferSize>;

struct Frame {
    size_t size;         // bytes of the whole frame in the buffer
    size_t text_length;  // what send_reply reports
};

// The frame of `text` (cut to kMaxReplyLength) in framing `version`: pure.
Frame build_frame(std::string_view text, int version, FrameBuffer& out);

// Framing 0 ends a frame at its first line end, so a reply's text must hold
// none; framing 1 counts its bytes and carries any.
constexpr bool frame_ends_at_line_end(int framing) { return framing == 0; }

// Frames `text` in `framing` and writes it. Returns the length of the text as
// framed (for an unknown version, of the error text). Write errors are ignored.
int send_reply(int framing, std::string_view text);

// A reply text made of pieces, each a text or a number ("%i" prints it the same
// way), cut to kMaxReplyLength: the serving path's formatting, without the
// printf machinery. compose(out, "S ", volume, " 0 0 0") is "S %i 0 0 0".
class ReplyWriter {
  public:
    explicit ReplyWriter(ReplyText& out) : out_(out) {}
    void put(std::string_view piece);
    void put(int32_t number);
    size_t length() const { return length_; }

  private:
    ReplyText& out_;
    size_t length_ = 0;
};

// The pieces one after the other in `out`; the text's length.
template <typename... Pieces>
size_t compose(ReplyText& out, const Pieces&... pieces) {
    ReplyWriter writer(out);
    (writer.put(pieces), ...);
    return writer.length();
}

// A printf-style reply, for the banner and the rare texts: formatted, cut to
// kMaxReplyLength, then sent as send_reply. The format is always the program's
// own text; outside text is only ever an argument.
__attribute__((format(printf, 2, 3))) int reply_printf(int protocol_version, const char* format,
                                                       ...);

}  // namespace bridge

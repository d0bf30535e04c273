// SPDX-License-Identifier: MIT
// Frame building in framings 0 and 1 (and an unknown one): the first input
// byte chooses the framing, the rest is the reply text.
#include <cstring>
#include <string_view>

#include "fuzz_check.h"
#include "reply.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kInvalidVersion = "Invalid protocol version\r\n";

std::string_view bytes_of(const bridge::FrameBuffer& buffer, size_t from, size_t count) {
    return {buffer.data() + from, count};
}

// A bare frame is the text unchanged plus CR LF, so a 10-byte text stays 10 bytes and gives a
// frame of 12.
void check_bare(std::string_view text, const bridge::Frame& frame, const bridge::FrameBuffer& out) {
    FUZZ_CHECK(frame.text_length == text.size());
    FUZZ_CHECK(frame.size == text.size() + kLineEnd.size());
    FUZZ_CHECK(bytes_of(out, 0, text.size()) == text);
    FUZZ_CHECK(bytes_of(out, text.size(), kLineEnd.size()) == kLineEnd);
}

void check_checked(std::string_view text, const bridge::Frame& frame,
                   const bridge::FrameBuffer& out) {
    // Exactly 10 and 13 gain a blank, since as a low length byte they would read as LF or CR. A
    // length of 266 also has low byte 10 but gets no padding.
    const bool padded = text.size() == 10 || text.size() == 13;
    const size_t length = text.size() + (padded ? 1 : 0);
    FUZZ_CHECK(frame.text_length == length);
    // Two length bytes, the text, one checksum byte, then CR LF: a 10-byte text, padded to 11,
    // makes 16.
    FUZZ_CHECK(frame.size == 2 + length + 1 + kLineEnd.size());
    const auto low = static_cast<uint8_t>(out[0]);
    const auto high = static_cast<uint8_t>(out[1]);
    // Low byte first: a length of 300 is sent as 44, 1.
    FUZZ_CHECK(size_t{low} + 256 * size_t{high} == length);
    const std::string_view framed_text = bytes_of(out, 2, length);
    FUZZ_CHECK(framed_text.substr(0, text.size()) == text);
    if (padded) FUZZ_CHECK(framed_text.back() == ' ');
    // Summed here modulo 256, padding blank included, so that reply_checksum is compared with an
    // independent result. A sum of 10 becomes 11, and 13 becomes 14.
    uint8_t sum = 0;
    for (const char c : framed_text) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    if (sum == 10 || sum == 13) ++sum;
    const auto checksum = static_cast<uint8_t>(out[2 + length]);
    FUZZ_CHECK(checksum == sum);
    FUZZ_CHECK(checksum != 10 && checksum != 13);
    FUZZ_CHECK(checksum == bridge::reply_checksum(framed_text));
    FUZZ_CHECK(bytes_of(out, 3 + length, kLineEnd.size()) == kLineEnd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int version = data[0];  // 0 and 1 are framings; any other is unknown
    const std::string_view input = fuzz::text_of(data + 1, size - 1);
    static bridge::FrameBuffer out;
    // The static buffer still holds the previous input's frame; overwriting it keeps stale bytes
    // from passing as newly written ones.
    out.fill('\x7e');
    const bridge::Frame frame = bridge::build_frame(input, version, out);
    // Must precede the checks below, because bytes_of does no bounds checking.
    FUZZ_CHECK(frame.size <= out.size());
    const std::string_view text = input.substr(0, bridge::kMaxReplyLength);
    if (version == 0) {
        check_bare(text, frame, out);
    } else if (version == 1) {
        check_checked(text, frame, out);
    } else {
        // Comparing views also compares lengths, so this checks frame.size too.
        FUZZ_CHECK(bytes_of(out, 0, frame.size) == kInvalidVersion);
    }
    return 0;
}

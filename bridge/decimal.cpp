// SPDX-License-Identifier: MIT
#include "decimal.h"

#include <algorithm>

namespace bridge {
namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int32_t decimal_at(std::string_view text, size_t index) {
    while (index < text.size() && is_space(text[index])) ++index;
    bool negative = false;
    if (index < text.size() && (text[index] == '+' || text[index] == '-')) {
        negative = text[index++] == '-';
    }
    // In 32 bits: 64-bit arithmetic costs library calls on the 32-bit players.
    // The magnitude saturates at 2^31, the largest a negative value reaches;
    // below kTimesTen it takes one more digit without passing 32 bits.
    constexpr uint32_t limit = uint32_t{1} << 31;
    constexpr uint32_t kTimesTen = limit / 10 + 1;
    uint32_t magnitude = 0;
    for (; index < text.size() && is_digit(text[index]); ++index) {
        const auto digit = static_cast<uint32_t>(text[index] - '0');
        magnitude = magnitude >= kTimesTen ? limit : std::min(limit, magnitude * 10 + digit);
    }
    // 0 - 2^31 wraps to 2^31, which is INT32_MIN as a signed value.
    return static_cast<int32_t>(negative ? 0U - magnitude : std::min(magnitude, limit - 1));
}

}  // namespace bridge

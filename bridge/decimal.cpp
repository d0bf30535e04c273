// SPDX-License-Identifier: MIT
#include "decimal.h"

#include <limits>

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
    constexpr int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t magnitude = 0;
    for (; index < text.size() && is_digit(text[index]); ++index) {
        magnitude = std::min(limit, magnitude * 10 + (text[index] - '0'));
    }
    const int64_t value = negative ? -magnitude : std::min(magnitude, limit - 1);
    return static_cast<int32_t>(value);
}

}  // namespace bridge

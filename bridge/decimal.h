// SPDX-License-Identifier: MIT
// Decimal conversion of command arguments and setting values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace bridge {

// The number that starts at `index` of `text`: leading white space skipped, an
// optional sign, then decimal digits up to the first other character. No
// digits, or an index past the end of the text, give 0; values beyond the
// 32-bit range saturate.
int32_t decimal_at(std::string_view text, size_t index = 0);

}  // namespace bridge

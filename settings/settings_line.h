// SPDX-License-Identifier: MIT
// Reading one line of a settings file: pure, no I/O, bounded by the line's
// length. The views point into the line passed in.
#pragma once

#include <cstddef>
#include <string_view>

namespace settings {

// Lines are read in pieces of at most this many characters.
inline constexpr size_t kMaxLineLength = 511;

enum class LineKind {
    key,      // any line that is not bracketed: key part and value
    section,  // "[name]": starts a section
    ignored,  // a bracketed key part of 2 characters or less, such as "[]"
};

struct SettingsLine {
    LineKind kind;
    std::string_view key;      // the key part, trimmed of blanks, tabs, CR and LF
    std::string_view section;  // section lines: the key part without its first and last character
    std::string_view value;    // key lines: what follows the first "=", see parse_settings_line
};

// The key part is the text before the first "=" (all of it without one). A key
// line's value starts after that "=" and after every blank, "=", tab, CR and LF
// that follows it, and loses its trailing CRs and LFs; trailing blanks stay.
// A line without "=" has the empty value.
SettingsLine parse_settings_line(std::string_view line);

}  // namespace settings

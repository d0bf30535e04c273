// SPDX-License-Identifier: MIT
// One settings line through the pure line parser.
#include <string_view>

#include "fuzz_check.h"
#include "settings_line.h"

namespace {

// These four characters are blank around a key, so a key may hold them inside but not at either
// end.
constexpr std::string_view kTrimmed = " \t\r\n";
// This set has "=" as well, so with "a==b" the second "=" is skipped and the value is "b".
constexpr std::string_view kSkippedBeforeValue = " =\r\n\t";

// An empty text passes, because nothing in it can fall outside `allowed`.
bool all_of(std::string_view text, std::string_view allowed) {
    return text.find_first_not_of(allowed) == std::string_view::npos;
}

// The key part: the trimmed text before the first "=", all else around it blank.
void check_key(std::string_view line, std::string_view key) {
    // Without an "=" this is npos, and substr(0, npos) makes the whole line the key part.
    const size_t equals = line.find('=');
    const std::string_view before = line.substr(0, equals);
    FUZZ_CHECK(fuzz::inside(before, key));
    if (key.empty()) {
        FUZZ_CHECK(all_of(before, kTrimmed));
        return;
    }
    FUZZ_CHECK(kTrimmed.find(key.front()) == std::string_view::npos);
    FUZZ_CHECK(kTrimmed.find(key.back()) == std::string_view::npos);
    // The offset comes from the pointers, so the key has to be a view into the line, which the
    // inside() check above establishes first. For "  name = x", start is 2, and the two spaces
    // before and the one after are what must be blank.
    const size_t start = static_cast<size_t>(key.data() - before.data());
    FUZZ_CHECK(all_of(before.substr(0, start), kTrimmed));
    FUZZ_CHECK(all_of(before.substr(start + key.size()), kTrimmed));
}

// The value: after the first "=" and what is skipped there, up to the line
// ends at the end.
void check_value(std::string_view line, std::string_view value) {
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        FUZZ_CHECK(value.empty());
        return;
    }
    const std::string_view after = line.substr(equals + 1);
    // An empty value passes only when nothing but skipped characters follows the first "=": "a=
    // =\r\n" passes, "a= b" fails. Its position is not looked at.
    if (value.empty()) {
        const size_t first = after.find_first_not_of(kSkippedBeforeValue);
        FUZZ_CHECK(first == std::string_view::npos || all_of(after.substr(first), "\r\n"));
        return;
    }
    FUZZ_CHECK(fuzz::inside(after, value));
    const size_t start = static_cast<size_t>(value.data() - after.data());
    FUZZ_CHECK(all_of(after.substr(0, start), kSkippedBeforeValue));
    FUZZ_CHECK(kSkippedBeforeValue.find(value.front()) == std::string_view::npos);
    FUZZ_CHECK(value.back() != '\r' && value.back() != '\n');
    // Spaces and tabs at the end belong to the value. For "a= b \r\n" the value "b " leaves just
    // "\r\n" and passes, while "b" would leave " \r\n" and fail.
    FUZZ_CHECK(all_of(after.substr(start + value.size()), "\r\n"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using settings::LineKind;
    const std::string_view line = fuzz::text_of(data, size);
    const settings::SettingsLine parsed = settings::parse_settings_line(line);
    // The key is checked for each kind alike, so a section's brackets still count as part of its
    // key here.
    check_key(line, parsed.key);
    const bool bracketed = parsed.key.starts_with('[');
    switch (parsed.kind) {
        case LineKind::section:
            // More than two characters means that something stands between the brackets: "[ab]"
            // has size 4, and substr(1, 2) gives "ab".
            FUZZ_CHECK(bracketed && parsed.key.size() > 2);
            FUZZ_CHECK(parsed.section == parsed.key.substr(1, parsed.key.size() - 2));
            FUZZ_CHECK(parsed.value.empty());
            break;
        case LineKind::ignored:
            // A key such as "[]" has no room for a section name.
            FUZZ_CHECK(bracketed && parsed.key.size() <= 2);
            break;
        case LineKind::key:
            FUZZ_CHECK(!bracketed && parsed.section.empty());
            check_value(line, parsed.value);
            break;
    }
    return 0;
}

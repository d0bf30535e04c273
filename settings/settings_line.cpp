// SPDX-License-Identifier: MIT
#include "settings_line.h"

namespace settings {
namespace {

constexpr std::string_view kTrimmed = " \t\r\n";
constexpr std::string_view kSkippedBeforeValue = " =\r\n\t";
constexpr std::string_view kLineEnds = "\r\n";

std::string_view trim(std::string_view text) {
    const size_t first = text.find_first_not_of(kTrimmed);
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(kTrimmed);
    return text.substr(first, last - first + 1);
}

std::string_view value_after(std::string_view rest) {
    const size_t first = rest.find_first_not_of(kSkippedBeforeValue);
    if (first == std::string_view::npos) return {};
    rest.remove_prefix(first);
    const size_t last = rest.find_last_not_of(kLineEnds);
    return rest.substr(0, last + 1);  // last is found: rest starts with a kept character
}

}  // namespace

SettingsLine parse_settings_line(std::string_view line) {
    const size_t equals = line.find('=');
    // Without an "=", equals is npos and substr takes the whole line.
    const std::string_view key = trim(line.substr(0, equals));
    // Only the key part is tested, so "[a] = 1" starts section "a".
    if (key.starts_with('[')) {
        if (key.size() <= 2) return {LineKind::ignored, key, {}, {}};
        return {LineKind::section, key, key.substr(1, key.size() - 2), {}};
    }
    if (equals == std::string_view::npos) return {LineKind::key, key, {}, {}};
    return {LineKind::key, key, {}, value_after(line.substr(equals + 1))};
}

}  // namespace settings

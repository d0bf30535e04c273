// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "settings_line.h"

using settings::LineKind;
using settings::parse_settings_line;
using namespace std::string_literals;

namespace {

struct LineCase {
    const char* name;
    std::string line;
    LineKind kind;
    // Parts that do not apply are expected empty. A section line still has its bracketed text as
    // key, but no value: "[s]=x" gives "[s]", "s" and "".
    std::string key, section, value;
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

// The key ends at the first equals sign, even inside brackets: "[a=b]" is cut to "[a", too short
// for a section and so ignored. A section needs three characters and loses its first and last,
// whatever the last one is. Blanks to trim are space and tab, not vertical tab.
const LineCase kLines[] = {
    {"plain", "serial_port_speed=9600\n", LineKind::key, "serial_port_speed", "", "9600"},
    {"blanks_around", "  serial_port_speed = 9600\n", LineKind::key, "serial_port_speed", "",
     "9600"},
    {"equals_and_blanks_skipped", "serial_port_speed==  9600", LineKind::key, "serial_port_speed",
     "", "9600"},
    {"trailing_blanks_kept", "serial_port_speed = 9600  \n", LineKind::key, "serial_port_speed", "",
     "9600  "},
    {"crlf_removed", "serial_port_speed = 9600\r\n", LineKind::key, "serial_port_speed", "",
     "9600"},
    {"tabs_trimmed_from_key", "\tkey\t=\tv\t\n", LineKind::key, "key", "", "v\t"},
    {"no_equals_empty_value", "serial_port_speed\n", LineKind::key, "serial_port_speed", "", ""},
    {"empty_after_equals", "key=\r\n", LineKind::key, "key", "", ""},
    {"later_equals_in_value", "a=b=c\n", LineKind::key, "a", "", "b=c"},
    {"inner_cr_kept", "a=b\rc\n", LineKind::key, "a", "", "b\rc"},
    {"no_comment_syntax", "; note\n", LineKind::key, "; note", "", ""},
    {"empty_line", "\n", LineKind::key, "", "", ""},
    {"empty_key", "=7\n", LineKind::key, "", "", "7"},
    {"vertical_tab_not_trimmed", "\va\n", LineKind::key, "\va", "", ""},
    {"section", "[serial]\n", LineKind::section, "[serial]", "serial", ""},
    {"section_indented", "  [serial]  \r\n", LineKind::section, "[serial]", "serial", ""},
    {"section_unclosed_loses_last", "[abc\n", LineKind::section, "[abc", "ab", ""},
    {"section_with_value_part", "[s]=x\n", LineKind::section, "[s]", "s", ""},
    {"section_shortest", "[a]", LineKind::section, "[a]", "a", ""},
    {"brackets_empty", "[]\n", LineKind::ignored, "[]", "", ""},
    {"bracket_one_char", "[x\n", LineKind::ignored, "[x", "", ""},
    {"bracket_cut_by_equals", "[a=b]\n", LineKind::ignored, "[a", "", ""},
    {"high_bytes", "\xc3\xa9t\xe9=\xff\x80\n", LineKind::key, "\xc3\xa9t\xe9", "", "\xff\x80"},
    {"nul_inside", "a=b\0c\n"s, LineKind::key, "a", "", "b\0c"s},
};

class SettingsLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(SettingsLineTest, ClassifiesAndCutsTheLine) {
    const LineCase& c = GetParam();
    const settings::SettingsLine parsed = parse_settings_line(c.line);
    EXPECT_EQ(parsed.kind, c.kind);
    EXPECT_EQ(parsed.key, c.key);
    EXPECT_EQ(parsed.section, c.section);
    EXPECT_EQ(parsed.value, c.value);
}

INSTANTIATE_TEST_SUITE_P(Lines, SettingsLineTest, ::testing::ValuesIn(kLines),
                         [](const auto& row) { return std::string(row.param.name); });

// Every view lies inside the line it came from, whatever the bytes.
TEST(SettingsLineBounds, ViewsStayInsideTheLine) {
    const std::string alphabet = "[]= \t\r\n\0a\x80\xff"s;
    std::string line;
    for (size_t n = 0; n < 5000; ++n) {
        // Up to 16 'k' are followed by up to 22 characters from the alphabet, picked by arithmetic
        // so that a failing n can be repeated. For n = 5, five 'k' are followed by the characters
        // at 2, 4, 6, 8 and 10: equals sign, tab, newline, 'a' and 0xff.
        line.assign(n % 17, 'k');
        for (size_t i = 0; i < n % 23; ++i)
            line.push_back(alphabet[(n * 7 + i * 13) % alphabet.size()]);
        const settings::SettingsLine parsed = parse_settings_line(line);
        const char* begin = line.data();
        const char* end = begin + line.size();
        for (std::string_view part : {parsed.key, parsed.section, parsed.value}) {
            // An empty view need not point into the line, so its address proves nothing.
            if (part.empty()) continue;
            ASSERT_GE(part.data(), begin) << "line " << n;
            ASSERT_LE(part.data() + part.size(), end) << "line " << n;
        }
    }
}

}  // namespace

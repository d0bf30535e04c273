// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <climits>

#include "decimal.h"

namespace {

struct DecimalCase {
    const char* text;
    int value;
};

const DecimalCase kDecimals[] = {
    {"9600", 9600},
    {"  42\n", 42},
    {"\t\r\n\v\f 1", 1},
    {"+7", 7},
    {"-3", -3},
    {"12abc", 12},
    {"1 2", 1},
    {"abc", 0},
    {"", 0},
    {"- 5", 0},
    {"+-5", 0},
    {"0x10", 0},
    {"007", 7},
    {"2147483647", INT_MAX},
    {"2147483648", INT_MAX},
    {"2147483649", INT_MAX},
    {"-2147483647", -INT_MAX},
    {"-2147483648", INT_MIN},
    {"-2147483649", INT_MIN},
    {"4294967296", INT_MAX},
    {"-21474836470", INT_MIN},
    {"99999999999", INT_MAX},
    {"-99999999999", INT_MIN},
};

void PrintTo(const DecimalCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class DecimalTest : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalTest, ReadsTheLeadingNumber) {
    EXPECT_EQ(bridge::decimal_at(GetParam().text), GetParam().value)
        << "text \"" << GetParam().text << "\"";
}

INSTANTIATE_TEST_SUITE_P(Texts, DecimalTest, ::testing::ValuesIn(kDecimals));

}  // namespace

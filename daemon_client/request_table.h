// SPDX-License-Identifier: MIT
// Private to the client library: every request that is a row of its shape, in
// one place, so that one check covers them all and every operation finds its
// row the same way, by its request code, while compiling.
#pragma once

#include "request_shapes.h"

namespace tolvanex {

namespace fields {
inline constexpr Fields kParam1{field::param1};  // also a simple request's value
inline constexpr Fields kParam1Param2{field::param1, field::param2};
inline constexpr Fields kParam2{field::param2};
inline constexpr Fields kParam2Param3{field::param2, field::param3};
inline constexpr Fields kParam2Param0{field::param2, field::param0};
inline constexpr Fields kParam3{field::param3};
}  // namespace fields

// Requests answered by a number: `result` none means 1 on success. A request
// whose arguments are fixed at 0 takes none: its fields stay zero.
inline constexpr ValueRequest kValueRequests[] = {
    // The serial bridge's requests.
    {.code = TOLVANEX_REQ_GET_LIST_COUNT, .result = field::param1, .otherwise = -1},
    {.code = TOLVANEX_REQ_GET_TRACK_COUNT,
     .args = fields::kParam1,
     .result = field::param2,
     .otherwise = -1,
     .status_ignored = true},
    {.code = TOLVANEX_REQ_VALUE_QUERY_16,
     .args = fields::kParam1Param2,
     .result = field::param3,
     .closed = 0},
    {.code = TOLVANEX_REQ_PLAY, .args = {field::param1, field::param2, field::param3}},
    {.code = TOLVANEX_REQ_STOP},
    {.code = TOLVANEX_REQ_PLAY_FILE, .args = fields::kParam3},
    {.code = TOLVANEX_REQ_RAND_DISK, .args = fields::kParam1},
    {.code = TOLVANEX_REQ_RAND_ALL, .args = fields::kParam1},
    {.code = TOLVANEX_REQ_RAND_OFF},
    {.code = TOLVANEX_REQ_MODE_0},
    {.code = TOLVANEX_REQ_MODE_1},
    {.code = TOLVANEX_REQ_MODE_2},
    {.code = TOLVANEX_REQ_MODE_3},
    {.code = TOLVANEX_REQ_VALUE_QUERY_52, .result = field::param0},
    // The further requests on the control channel.
    {.code = TOLVANEX_REQ_COMMAND_13},
    {.code = TOLVANEX_REQ_COMMAND_26},
    {.code = TOLVANEX_REQ_COMMAND_27},
    {.code = TOLVANEX_REQ_COMMAND_28},
    {.code = TOLVANEX_REQ_VALUE_QUERY_31, .result = field::param0},
    {.code = TOLVANEX_REQ_COMMAND_42},
    {.code = TOLVANEX_REQ_COMMAND_43},
    {.code = TOLVANEX_REQ_COMMAND_49},
    {.code = TOLVANEX_REQ_COMMAND_50, .args = fields::kParam1Param2},
    {.code = TOLVANEX_REQ_COMMAND_51, .args = fields::kParam1},
    {.code = TOLVANEX_REQ_COMMAND_53},
    {.code = TOLVANEX_REQ_COMMAND_56},
    {.code = TOLVANEX_REQ_COMMAND_58},
    {.code = TOLVANEX_REQ_VALUE_QUERY_59, .result = field::param1, .otherwise = -1},
    {.code = TOLVANEX_REQ_COMMAND_60, .args = fields::kParam2},
    {.code = TOLVANEX_REQ_VALUE_QUERY_67, .args = fields::kParam2, .result = field::param2},
    {.code = TOLVANEX_REQ_COMMAND_68, .args = fields::kParam2Param3},
    {.code = TOLVANEX_REQ_VALUE_QUERY_69, .result = field::param2},
    {.code = TOLVANEX_REQ_COMMAND_71},
    {.code = TOLVANEX_REQ_COMMAND_72, .closed = 0},
    {.code = TOLVANEX_REQ_COMMAND_73, .args = fields::kParam2, .closed = 0},
    {.code = TOLVANEX_REQ_COMMAND_74, .args = fields::kParam2, .closed = 0},
    {.code = TOLVANEX_REQ_COMMAND_75, .closed = 0},
    {.code = TOLVANEX_REQ_VALUE_QUERY_76,
     .args = fields::kParam2Param0,
     .result = field::param2,
     .otherwise = -1},
    {.code = TOLVANEX_REQ_COMMAND_77, .args = fields::kParam2, .closed = 0},
    {.code = TOLVANEX_REQ_VALUE_QUERY_78,
     .args = fields::kParam2,
     .result = field::param2,
     .text = TextLayout::colon_joined},
    {.code = TOLVANEX_REQ_VALUE_QUERY_79, .result = field::param2, .text = TextLayout::zero_joined},
    {.code = TOLVANEX_REQ_COMMAND_81},
    {.code = TOLVANEX_REQ_COMMAND_82},
    {.code = TOLVANEX_REQ_COMMAND_84, .args = fields::kParam2, .closed = 0},
    {.code = TOLVANEX_REQ_VALUE_QUERY_85, .args = fields::kParam2, .result = field::param2},
    // The side channels' requests.
    {.code = TOLVANEX_REQ_COMMAND_17, .args = fields::kParam3},
    {.code = TOLVANEX_REQ_THIRD_QUERY_18,
     .args = fields::kParam1Param2,
     .result = field::param1,
     .channel = Channel::third},
    {.code = TOLVANEX_REQ_FOURTH_SEND, .args = {field::param0, field::param2}},
    {.code = TOLVANEX_REQ_COMMAND_80},
    {.code = TOLVANEX_REQ_THIRD_COMMAND_83, .args = fields::kParam2, .channel = Channel::third},
};

// Requests answered by a text; `otherwise` is the fallback for a failure.
inline constexpr char kEmptyText[] = "";
inline constexpr TextRequest kTextRequests[] = {
    // The serial bridge's requests.
    {.code = TOLVANEX_REQ_GET_LIST_TEXT, .args = fields::kParam1},
    {.code = TOLVANEX_REQ_TEXT_QUERY_5,
     .args = fields::kParam1Param2,
     .otherwise = kEmptyText,
     .closed = kEmptyText},
    {.code = TOLVANEX_REQ_TEXT_QUERY_6, .args = fields::kParam1Param2},
    {.code = TOLVANEX_REQ_TEXT_QUERY_7, .args = fields::kParam1Param2},
    {.code = TOLVANEX_REQ_TEXT_QUERY_14, .args = fields::kParam1Param2},
    {.code = TOLVANEX_REQ_GET_REVISION},
    // The further requests on the control channel.
    {.code = TOLVANEX_REQ_TEXT_QUERY_4, .args = fields::kParam1Param2},
    {.code = TOLVANEX_REQ_TEXT_QUERY_15, .args = fields::kParam1Param2},
    {.code = TOLVANEX_REQ_TEXT_QUERY_54, .args = fields::kParam1Param2},
    {.code = TOLVANEX_REQ_TEXT_QUERY_55, .args = fields::kParam1Param2},
    {.code = TOLVANEX_REQ_PATH_TEXT, .args = fields::kParam2, .otherwise = "/dev/null"},
    {.code = TOLVANEX_REQ_ARTIST_TEXT, .args = fields::kParam2, .otherwise = "Unknown Artist"},
    {.code = TOLVANEX_REQ_TITLE_TEXT, .args = fields::kParam2, .otherwise = "Unknown Title"},
    {.code = TOLVANEX_REQ_ALBUM_TEXT, .args = fields::kParam2, .otherwise = "Unknown Album"},
    {.code = TOLVANEX_REQ_TOC_TEXT, .args = fields::kParam2, .otherwise = "No TOC"},
    {.code = TOLVANEX_REQ_GENRE_TEXT, .args = fields::kParam2, .otherwise = "Unknown Genre"},
};

static_assert(codes_unique(kValueRequests, kTextRequests), "a request code stands in two rows");

// The row of a request answered by a number, by its code.
consteval const ValueRequest& row(int32_t code) { return find_row(kValueRequests, code); }

// Asks the text request `Code` with its N integer arguments; each request keeps
// its own result buffer (only one N compiles for a code). The table is a
// template argument because clang 14 does not take the lookup as a constant
// expression otherwise.
template <int32_t Code, const auto& Rows, size_t N>
const char* ask_own(Values values) {
    static_assert(arity(find_row(Rows, Code).args) == N, "wrong_argument_count for its row");
    static TextBuffer buffer;
    return ask_text(find_row(Rows, Code), buffer, values);
}
template <int32_t Code, const auto& Rows = kTextRequests, size_t N>
const char* own_text(const int32_t (&values)[N]) {
    return ask_own<Code, Rows, N>(values);
}
template <int32_t Code, const auto& Rows = kTextRequests>
const char* own_text() {
    return ask_own<Code, Rows, 0>({});
}

}  // namespace tolvanex

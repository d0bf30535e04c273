// Private to the client library: every request that is a row of its shape, in
// one place, so that one check covers them all and every operation finds its
// row the same way, by its request code, while compiling.
#pragma once

#include "request_shapes.h"

namespace tolvanex {

namespace fields {
inline constexpr Fields kParam1{Field::param1};  // also a simple request's value
inline constexpr Fields kParam1Param2{Field::param1, Field::param2};
inline constexpr Fields kParam2{Field::param2};
inline constexpr Fields kParam2Param3{Field::param2, Field::param3};
inline constexpr Fields kParam2Param0{Field::param2, Field::param0};
}  // namespace fields

// Requests answered by a number: `result` none means 1 on success. A request
// whose arguments are fixed at 0 takes none: its fields stay zero.
inline constexpr ValueRequest kValueRequests[] = {
    // The serial bridge's requests.
    {.code = REQ_GET_LIST_COUNT, .result = Field::param1, .otherwise = -1},
    {.code = REQ_GET_TRACK_COUNT,
     .args = fields::kParam1,
     .result = Field::param2,
     .otherwise = -1,
     .status_ignored = true},
    {.code = REQ_VALUE_QUERY_16,
     .args = fields::kParam1Param2,
     .result = Field::param3,
     .closed = 0},
    {.code = REQ_PLAY, .args = {Field::param1, Field::param2, Field::param3}},
    {.code = REQ_STOP},
    {.code = REQ_PLAY_FILE, .args = {Field::param3}},
    {.code = REQ_RAND_DISK, .args = fields::kParam1},
    {.code = REQ_RAND_ALL, .args = fields::kParam1},
    {.code = REQ_RAND_OFF},
    {.code = REQ_MODE_0},
    {.code = REQ_MODE_1},
    {.code = REQ_MODE_2},
    {.code = REQ_MODE_3},
    {.code = REQ_VALUE_QUERY_52, .result = Field::param0},
    // The further requests on the control channel.
    {.code = REQ_COMMAND_13},
    {.code = REQ_COMMAND_26},
    {.code = REQ_COMMAND_27},
    {.code = REQ_COMMAND_28},
    {.code = REQ_VALUE_QUERY_31, .result = Field::param0},
    {.code = REQ_COMMAND_42},
    {.code = REQ_COMMAND_43},
    {.code = REQ_COMMAND_49},
    {.code = REQ_COMMAND_50, .args = fields::kParam1Param2},
    {.code = REQ_COMMAND_51, .args = fields::kParam1},
    {.code = REQ_COMMAND_53},
    {.code = REQ_COMMAND_56},
    {.code = REQ_COMMAND_58},
    {.code = REQ_VALUE_QUERY_59, .result = Field::param1, .otherwise = -1},
    {.code = REQ_COMMAND_60, .args = fields::kParam2},
    {.code = REQ_VALUE_QUERY_67, .args = fields::kParam2, .result = Field::param2},
    {.code = REQ_COMMAND_68, .args = fields::kParam2Param3},
    {.code = REQ_VALUE_QUERY_69, .result = Field::param2},
    {.code = REQ_COMMAND_71},
    {.code = REQ_COMMAND_72, .closed = 0},
    {.code = REQ_COMMAND_73, .args = fields::kParam2, .closed = 0},
    {.code = REQ_COMMAND_74, .args = fields::kParam2, .closed = 0},
    {.code = REQ_COMMAND_75, .closed = 0},
    {.code = REQ_VALUE_QUERY_76,
     .args = fields::kParam2Param0,
     .result = Field::param2,
     .otherwise = -1},
    {.code = REQ_COMMAND_77, .args = fields::kParam2, .closed = 0},
    {.code = REQ_VALUE_QUERY_78,
     .args = fields::kParam2,
     .result = Field::param2,
     .text = TextLayout::colon_joined},
    {.code = REQ_VALUE_QUERY_79, .result = Field::param2, .text = TextLayout::zero_joined},
    {.code = REQ_COMMAND_81},
    {.code = REQ_COMMAND_82},
    {.code = REQ_COMMAND_84, .args = fields::kParam2, .closed = 0},
    {.code = REQ_VALUE_QUERY_85, .args = fields::kParam2, .result = Field::param2},
    // The side channels' requests.
    {.code = REQ_COMMAND_17, .args = {Field::param3}},
    {.code = REQ_THIRD_QUERY_18,
     .args = fields::kParam1Param2,
     .result = Field::param1,
     .channel = Channel::third},
    {.code = REQ_FOURTH_SEND, .args = {Field::param0, Field::param2}},
    {.code = REQ_COMMAND_80},
    {.code = REQ_THIRD_COMMAND_83, .args = fields::kParam2, .channel = Channel::third},
};

// Requests answered by a text; `otherwise` is the fallback for a failure.
inline constexpr char kEmptyText[] = "";
inline constexpr TextRequest kTextRequests[] = {
    // The serial bridge's requests.
    {.code = REQ_GET_LIST_TEXT, .args = fields::kParam1},
    {.code = REQ_TEXT_QUERY_5,
     .args = fields::kParam1Param2,
     .otherwise = kEmptyText,
     .closed = kEmptyText},
    {.code = REQ_TEXT_QUERY_6, .args = fields::kParam1Param2},
    {.code = REQ_TEXT_QUERY_7, .args = fields::kParam1Param2},
    {.code = REQ_TEXT_QUERY_14, .args = fields::kParam1Param2},
    {.code = REQ_GET_REVISION},
    // The further requests on the control channel.
    {.code = REQ_TEXT_QUERY_4, .args = fields::kParam1Param2},
    {.code = REQ_TEXT_QUERY_15, .args = fields::kParam1Param2},
    {.code = REQ_TEXT_QUERY_54, .args = fields::kParam1Param2},
    {.code = REQ_TEXT_QUERY_55, .args = fields::kParam1Param2},
    {.code = REQ_PATH_TEXT, .args = fields::kParam2, .otherwise = "/dev/null"},
    {.code = REQ_ARTIST_TEXT, .args = fields::kParam2, .otherwise = "Unknown Artist"},
    {.code = REQ_TITLE_TEXT, .args = fields::kParam2, .otherwise = "Unknown Title"},
    {.code = REQ_ALBUM_TEXT, .args = fields::kParam2, .otherwise = "Unknown Album"},
    {.code = REQ_TOC_TEXT, .args = fields::kParam2, .otherwise = "No TOC"},
    {.code = REQ_GENRE_TEXT, .args = fields::kParam2, .otherwise = "Unknown Genre"},
};

static_assert(codes_unique(kValueRequests, kTextRequests), "a request code stands in two rows");

// The row of a request answered by a number, by its code.
consteval const ValueRequest& row(int32_t code) { return find_row(kValueRequests, code); }

// Asks the text request `Code`; each request keeps its own result buffer.
// (The table is a template argument because clang 14 does not take the lookup
// as a constant expression otherwise.)
template <int32_t Code, const auto& Rows = kTextRequests>
const char* own_text(Arguments values = {}) {
    static TextBuffer buffer;
    return ask_text(find_row(Rows, Code), buffer, values);
}

}  // namespace tolvanex

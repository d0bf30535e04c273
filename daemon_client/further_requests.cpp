// The rest of the daemon's requests on the control channel, as rows of their
// shapes, and the file-name helper.
#include <time.h>

#include <cerrno>
#include <cstring>

#include "request_shapes.h"
#include "tolvanex/daemon_client.h"

using namespace tolvanex;

namespace {

constexpr Fields kSimple{Field::param1};  // simple_request: the value goes into param1
constexpr Fields kTwoValues{Field::param1, Field::param2};
constexpr Fields kValue{Field::param2};
constexpr Fields kValueValue{Field::param2, Field::param3};
constexpr Fields kValueThenParam0{Field::param2, Field::param0};

// Requests answered by a number; `result` none means 1 on success.
constexpr ValueRequest kValues[] = {
    {.code = REQ_COMMAND_13},
    {.code = REQ_COMMAND_26, .args = kSimple},
    {.code = REQ_COMMAND_27, .args = kSimple},
    {.code = REQ_COMMAND_28, .args = kSimple},
    {.code = REQ_VALUE_QUERY_31, .result = Field::param0},
    {.code = REQ_COMMAND_42, .args = kSimple},
    {.code = REQ_COMMAND_43, .args = kSimple},
    {.code = REQ_COMMAND_49, .args = kSimple},
    {.code = REQ_COMMAND_50, .args = kTwoValues},
    {.code = REQ_COMMAND_51, .args = kSimple},
    {.code = REQ_COMMAND_53, .args = kSimple},
    {.code = REQ_COMMAND_56},
    {.code = REQ_COMMAND_58},
    {.code = REQ_VALUE_QUERY_59, .result = Field::param1, .otherwise = -1},
    {.code = REQ_COMMAND_60, .args = kValue},
    {.code = REQ_VALUE_QUERY_67, .args = kValue, .result = Field::param2},
    {.code = REQ_COMMAND_68, .args = kValueValue},
    {.code = REQ_VALUE_QUERY_69, .result = Field::param2},
    {.code = REQ_COMMAND_71},
    {.code = REQ_COMMAND_72, .closed = 0},
    {.code = REQ_COMMAND_73, .args = kValue, .closed = 0},
    {.code = REQ_COMMAND_74, .args = kValue, .closed = 0},
    {.code = REQ_COMMAND_75, .closed = 0},
    {.code = REQ_VALUE_QUERY_76,
     .args = kValueThenParam0,
     .result = Field::param2,
     .otherwise = -1},
    {.code = REQ_COMMAND_77, .args = kValue, .closed = 0},
    {.code = REQ_VALUE_QUERY_78,
     .args = kValue,
     .result = Field::param2,
     .text = TextLayout::colon_joined},
    {.code = REQ_VALUE_QUERY_79, .result = Field::param2, .text = TextLayout::zero_joined},
    {.code = REQ_COMMAND_81, .args = kSimple},
    {.code = REQ_COMMAND_82, .args = kSimple},
    {.code = REQ_COMMAND_84, .args = kValue, .closed = 0},
    {.code = REQ_VALUE_QUERY_85, .args = kValue, .result = Field::param2},
};

// Requests answered by a text; `otherwise` is the fallback for a failure.
constexpr TextRequest kTexts[] = {
    {.code = REQ_TEXT_QUERY_4, .args = kTwoValues},
    {.code = REQ_TEXT_QUERY_15, .args = kTwoValues},
    {.code = REQ_TEXT_QUERY_54, .args = kTwoValues},
    {.code = REQ_TEXT_QUERY_55, .args = kTwoValues},
    {.code = REQ_PATH_TEXT, .args = kValue, .otherwise = "/dev/null"},
    {.code = REQ_ARTIST_TEXT, .args = kValue, .otherwise = "Unknown Artist"},
    {.code = REQ_TITLE_TEXT, .args = kValue, .otherwise = "Unknown Title"},
    {.code = REQ_ALBUM_TEXT, .args = kValue, .otherwise = "Unknown Album"},
    {.code = REQ_TOC_TEXT, .args = kValue, .otherwise = "No TOC"},
    {.code = REQ_GENRE_TEXT, .args = kValue, .otherwise = "Unknown Genre"},
};

static_assert(std::size(kValues) + std::size(kTexts) == 41);
static_assert(codes_unique(kValues, kTexts), "a request code stands in two rows");

consteval const ValueRequest& row(int32_t code) { return find_row(kValues, code); }

template <int32_t Code>
const char* own_text(Arguments values) {
    return ask_own_text<kTexts, Code>(values);
}

// Holds the caller for half a second, signals or not, then hands `result` back.
int after_half_second(int result) {
    timespec left{0, 500'000'000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return result;
}

constexpr char kReservedCharacters[] = "\"*/:<>?\\|";

}  // namespace

extern "C" {

const char* tolvanex_text_query_4(int32_t value1, int32_t value2) {
    return own_text<REQ_TEXT_QUERY_4>({value1, value2});
}
int tolvanex_command_13(void) { return ask(row(REQ_COMMAND_13)); }
const char* tolvanex_text_query_15(int32_t value1, int32_t value2) {
    return own_text<REQ_TEXT_QUERY_15>({value1, value2});
}
int tolvanex_command_26(void) { return ask(row(REQ_COMMAND_26), {0}); }
int tolvanex_command_27(void) { return ask(row(REQ_COMMAND_27), {0}); }
int tolvanex_command_28(void) { return ask(row(REQ_COMMAND_28), {0}); }
int32_t tolvanex_value_query_31(void) { return ask(row(REQ_VALUE_QUERY_31)); }
int tolvanex_command_42(void) { return ask(row(REQ_COMMAND_42), {0}); }
int tolvanex_command_43(void) { return ask(row(REQ_COMMAND_43), {0}); }
int tolvanex_command_49(void) { return ask(row(REQ_COMMAND_49), {0}); }
int tolvanex_command_50(int32_t value1, int32_t value2) {
    return ask(row(REQ_COMMAND_50), {value1, value2});
}
int tolvanex_command_51(int32_t value) { return ask(row(REQ_COMMAND_51), {value}); }
int tolvanex_command_53(void) { return ask(row(REQ_COMMAND_53), {0}); }
const char* tolvanex_text_query_54(int32_t value1, int32_t value2) {
    return own_text<REQ_TEXT_QUERY_54>({value1, value2});
}
const char* tolvanex_text_query_55(int32_t value1, int32_t value2) {
    return own_text<REQ_TEXT_QUERY_55>({value1, value2});
}
int tolvanex_command_56(void) { return ask(row(REQ_COMMAND_56)); }
int tolvanex_command_58(void) { return ask(row(REQ_COMMAND_58)); }
int32_t tolvanex_value_query_59(void) { return ask(row(REQ_VALUE_QUERY_59)); }
int tolvanex_command_60(int32_t value) { return ask(row(REQ_COMMAND_60), {value}); }
const char* tolvanex_path_text(int32_t value) { return own_text<REQ_PATH_TEXT>({value}); }
const char* tolvanex_artist_text(int32_t value) { return own_text<REQ_ARTIST_TEXT>({value}); }
const char* tolvanex_title_text(int32_t value) { return own_text<REQ_TITLE_TEXT>({value}); }
const char* tolvanex_album_text(int32_t value) { return own_text<REQ_ALBUM_TEXT>({value}); }
const char* tolvanex_toc_text(int32_t value) { return own_text<REQ_TOC_TEXT>({value}); }
const char* tolvanex_genre_text(int32_t value) { return own_text<REQ_GENRE_TEXT>({value}); }
int32_t tolvanex_value_query_67(int32_t value) { return ask(row(REQ_VALUE_QUERY_67), {value}); }
int tolvanex_command_68(int32_t value1, int32_t value2) {
    return ask(row(REQ_COMMAND_68), {value1, value2});
}
int32_t tolvanex_value_query_69(const char* string) {
    return ask(row(REQ_VALUE_QUERY_69), {}, string);
}
int tolvanex_command_71(void) { return ask(row(REQ_COMMAND_71)); }
int tolvanex_command_72(const char* string) { return ask(row(REQ_COMMAND_72), {}, string); }
int tolvanex_command_73(int32_t value) { return ask(row(REQ_COMMAND_73), {value}); }
int tolvanex_command_74(int32_t value) { return ask(row(REQ_COMMAND_74), {value}); }
int tolvanex_command_75(void) { return ask(row(REQ_COMMAND_75)); }
int32_t tolvanex_value_query_76(int32_t value1, const char* string, int32_t value2) {
    return ask(row(REQ_VALUE_QUERY_76), {value1, value2}, string);
}
int tolvanex_command_77(int32_t value) { return ask(row(REQ_COMMAND_77), {value}); }
int32_t tolvanex_value_query_78(int32_t value, const char* string1, const char* string2) {
    return ask(row(REQ_VALUE_QUERY_78), {value}, string1, string2);
}
int32_t tolvanex_value_query_79(const char* string1, const char* string2) {
    return ask(row(REQ_VALUE_QUERY_79), {}, string1, string2);
}
int tolvanex_command_81(void) { return after_half_second(ask(row(REQ_COMMAND_81), {0})); }
int tolvanex_command_82(void) { return ask(row(REQ_COMMAND_82), {0}); }
int tolvanex_command_84(int32_t value) { return ask(row(REQ_COMMAND_84), {value}); }
int32_t tolvanex_value_query_85(int32_t value) { return ask(row(REQ_VALUE_QUERY_85), {value}); }

char* tolvanex_blank_reserved_characters(char* text) {
    for (char* at = text; *at; ++at) {
        if (std::strchr(kReservedCharacters, *at)) *at = ' ';
    }
    return text;
}

}  // extern "C"

// SPDX-License-Identifier: MIT
// The rest of the daemon's requests on the control channel, each a call of
// its row's shape, and the file-name helper.
#include <time.h>

#include <cerrno>
#include <cstring>

#include "request_table.h"
#include "tolvanex/daemon_client.h"

using namespace tolvanex;

namespace {

// Holds the caller for half a second, signals or not, then hands `result` back.
int after_half_second(int result) {
    // The second field counts nanoseconds, so this is 0.5 s; nanosleep accepts only 0 to
    // 999,999,999 there.
    timespec left{0, 500'000'000};
    // When a signal interrupts the sleep, nanosleep stores the unslept remainder in `left`, and
    // the next turn sleeps just that: interrupted after 0.2 s, it goes on for 0.3 s. Any error
    // other than EINTR ends the loop, so it cannot spin.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return result;
}

constexpr char kReservedCharacters[] = "\"*/:<>?\\|";

}  // namespace

extern "C" {

const char* tolvanex_text_query_4(int32_t value1, int32_t value2) {
    // The request is a template argument, so each text request has its own instantiation, in line
    // with the header's promise of one buffer per operation: a text from request 4 outlives a call
    // of request 15, but not the next success of request 4.
    return own_text<TOLVANEX_REQ_TEXT_QUERY_4>({value1, value2});
}
int tolvanex_command_13(void) { return ask(row(TOLVANEX_REQ_COMMAND_13)); }
const char* tolvanex_text_query_15(int32_t value1, int32_t value2) {
    return own_text<TOLVANEX_REQ_TEXT_QUERY_15>({value1, value2});
}
int tolvanex_command_26(void) { return ask(row(TOLVANEX_REQ_COMMAND_26)); }
int tolvanex_command_27(void) { return ask(row(TOLVANEX_REQ_COMMAND_27)); }
int tolvanex_command_28(void) { return ask(row(TOLVANEX_REQ_COMMAND_28)); }
int32_t tolvanex_value_query_31(void) { return ask(row(TOLVANEX_REQ_VALUE_QUERY_31)); }
int tolvanex_command_42(void) { return ask(row(TOLVANEX_REQ_COMMAND_42)); }
int tolvanex_command_43(void) { return ask(row(TOLVANEX_REQ_COMMAND_43)); }
int tolvanex_command_49(void) { return ask(row(TOLVANEX_REQ_COMMAND_49)); }
int tolvanex_command_50(int32_t value1, int32_t value2) {
    return ask(row(TOLVANEX_REQ_COMMAND_50), {value1, value2});
}
int tolvanex_command_51(int32_t value) { return ask(row(TOLVANEX_REQ_COMMAND_51), {value}); }
int tolvanex_command_53(void) { return ask(row(TOLVANEX_REQ_COMMAND_53)); }
const char* tolvanex_text_query_54(int32_t value1, int32_t value2) {
    return own_text<TOLVANEX_REQ_TEXT_QUERY_54>({value1, value2});
}
const char* tolvanex_text_query_55(int32_t value1, int32_t value2) {
    return own_text<TOLVANEX_REQ_TEXT_QUERY_55>({value1, value2});
}
int tolvanex_command_56(void) { return ask(row(TOLVANEX_REQ_COMMAND_56)); }
int tolvanex_command_58(void) { return ask(row(TOLVANEX_REQ_COMMAND_58)); }
int32_t tolvanex_value_query_59(void) { return ask(row(TOLVANEX_REQ_VALUE_QUERY_59)); }
int tolvanex_command_60(int32_t value) { return ask(row(TOLVANEX_REQ_COMMAND_60), {value}); }
// A caller has two cases besides a real text: the constant "/dev/null" on failure and null on a
// closed channel.
const char* tolvanex_path_text(int32_t value) { return own_text<TOLVANEX_REQ_PATH_TEXT>({value}); }
const char* tolvanex_artist_text(int32_t value) {
    return own_text<TOLVANEX_REQ_ARTIST_TEXT>({value});
}
const char* tolvanex_title_text(int32_t value) {
    return own_text<TOLVANEX_REQ_TITLE_TEXT>({value});
}
const char* tolvanex_album_text(int32_t value) {
    return own_text<TOLVANEX_REQ_ALBUM_TEXT>({value});
}
const char* tolvanex_toc_text(int32_t value) { return own_text<TOLVANEX_REQ_TOC_TEXT>({value}); }
const char* tolvanex_genre_text(int32_t value) {
    return own_text<TOLVANEX_REQ_GENRE_TEXT>({value});
}
int32_t tolvanex_value_query_67(int32_t value) {
    return ask(row(TOLVANEX_REQ_VALUE_QUERY_67), {value});
}
int tolvanex_command_68(int32_t value1, int32_t value2) {
    // The row decides which fields the list fills: here param2 and param3, whereas the same list
    // in command_50 fills param1 and param2.
    return ask(row(TOLVANEX_REQ_COMMAND_68), {value1, value2});
}
int32_t tolvanex_value_query_69(const char* string) {
    // The empty list stands in for the numbers, keeping the string in its own argument place.
    return ask(row(TOLVANEX_REQ_VALUE_QUERY_69), {}, string);
}
int tolvanex_command_71(void) { return ask(row(TOLVANEX_REQ_COMMAND_71)); }
int tolvanex_command_72(const char* string) {
    return ask(row(TOLVANEX_REQ_COMMAND_72), {}, string);
}
int tolvanex_command_73(int32_t value) { return ask(row(TOLVANEX_REQ_COMMAND_73), {value}); }
int tolvanex_command_74(int32_t value) { return ask(row(TOLVANEX_REQ_COMMAND_74), {value}); }
int tolvanex_command_75(void) { return ask(row(TOLVANEX_REQ_COMMAND_75)); }
int32_t tolvanex_value_query_76(int32_t value1, const char* string, int32_t value2) {
    // Numbers go together ahead of the text, whatever the parameter order: value1 travels in
    // param2, value2 in param0.
    return ask(row(TOLVANEX_REQ_VALUE_QUERY_76), {value1, value2}, string);
}
int tolvanex_command_77(int32_t value) { return ask(row(TOLVANEX_REQ_COMMAND_77), {value}); }
int32_t tolvanex_value_query_78(int32_t value, const char* string1, const char* string2) {
    // "a" and "b" travel as "a:b"; value_query_79 passes its strings alike, but its row separates
    // them with a zero byte.
    return ask(row(TOLVANEX_REQ_VALUE_QUERY_78), {value}, string1, string2);
}
int32_t tolvanex_value_query_79(const char* string1, const char* string2) {
    return ask(row(TOLVANEX_REQ_VALUE_QUERY_79), {}, string1, string2);
}
// The argument is evaluated first, so the wait follows the exchange. It also applies on failure or
// a closed channel.
int tolvanex_command_81(void) { return after_half_second(ask(row(TOLVANEX_REQ_COMMAND_81))); }
int tolvanex_command_82(void) { return ask(row(TOLVANEX_REQ_COMMAND_82)); }
int tolvanex_command_84(int32_t value) { return ask(row(TOLVANEX_REQ_COMMAND_84), {value}); }
int32_t tolvanex_value_query_85(int32_t value) {
    return ask(row(TOLVANEX_REQ_VALUE_QUERY_85), {value});
}

// `text` must be a writable, NUL-terminated string, not null or a literal. The length stays the
// same: "a/b:c" becomes "a b c".
char* tolvanex_blank_reserved_characters(char* text) {
    for (char* at = text; *at; ++at) {
        // strchr also matches the terminating NUL, so the loop must stop before testing it, or the
        // end of the text would become a blank.
        if (std::strchr(kReservedCharacters, *at)) *at = ' ';
    }
    return text;
}

}  // extern "C"

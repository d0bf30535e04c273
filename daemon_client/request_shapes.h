// SPDX-License-Identifier: MIT
// Private to the client library: the few shapes that every daemon request on
// the control channel takes. A request is a row of data (its code, where its
// arguments go, what it hands back for each outcome); a named operation is a
// one-line call of its shape with its row.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "channel.h"

namespace tolvanex {

// One of a record's integer fields; null: none. The simulator picks its reply
// fields the same way.
using Field = int32_t DaemonMessage::*;
namespace field {
inline constexpr Field param0 = &DaemonMessage::param0;
inline constexpr Field param1 = &DaemonMessage::param1;
inline constexpr Field param2 = &DaemonMessage::param2;
inline constexpr Field param3 = &DaemonMessage::param3;
}  // namespace field

using Fields = std::array<Field, 3>;  // request fields the integer arguments fill, in order
using Values = std::span<const int32_t>;

// How many integer arguments a request with these fields takes.
constexpr size_t arity(const Fields& fields) {
    return static_cast<size_t>(std::ranges::count_if(fields, [](Field f) { return f != nullptr; }));
}

// How a request's string arguments fill its text field.
enum class TextLayout : uint8_t {
    single,        // the first string, cut to 511 bytes, zeros behind
    colon_joined,  // "first:second", cut to 511 bytes, zeros behind
    zero_joined,   // the first string, its zero, then the second up to the field's end
};

// A request answered by a number.
struct ValueRequest {
    int32_t code;
    Fields args{};
    Field result = nullptr;       // reply field on success; none: the result is 1
    int32_t otherwise = 0;        // failure status or failed receive
    int32_t closed = -1;          // its channel closed (or not to be opened): nothing sent
    bool status_ignored = false;  // a failure status still hands back `result`
    TextLayout text = TextLayout::single;
    Channel channel = Channel::control;
};

// A request answered by a text, kept in the operation's own result buffer.
struct TextRequest {
    int32_t code;
    Fields args{};
    const char* otherwise = nullptr;  // fallback text (a constant, never copied)
    const char* closed = nullptr;
};

using TextBuffer = std::array<char, TOLVANEX_DAEMON_TEXT_SIZE>;

void wrong_argument_count();  // never defined: a call with a wrong count fails to compile

// A row of kValueRequests whose request takes N integer arguments, checked
// while compiling: a call that hands a row another count does not compile.
// Not explicit: a call names the row alone, as in ask(row(code), {value}).
template <size_t N>
struct Taking {
    // cppcheck-suppress noExplicitConstructor
    consteval Taking(const ValueRequest& of) : row(of) {
        if (arity(of.args) != N) wrong_argument_count();
    }
    const ValueRequest& row;
};
// N comes from the values of the call alone, never from the row.
template <size_t N>
using ValueRow = std::type_identity_t<Taking<N>>;
struct NoValues {};  // `{}` for a request that takes no integer argument

// Building and decoding are pure; only send_*, post_on and ask* touch a channel.
DaemonMessage build_request(int32_t code, const Fields& fields, Values values);
template <size_t N>
DaemonMessage build(ValueRow<N> row, const int32_t (&values)[N]) {
    return build_request(row.row.code, row.row.args, values);
}
void put_texts(DaemonMessage& message, TextLayout layout, const char* first, const char* second);
int32_t decode_value(const ValueRequest& row, Outcome outcome, const DaemonMessage& reply);
const char* decode_text(const TextRequest& row, Outcome outcome, const DaemonMessage& reply,
                        TextBuffer& buffer);

// Exchange a prepared request on the row's channel and decode the reply.
int32_t send_value(const ValueRequest& row, DaemonMessage& message);
// Sends a request that gets no reply: -1 when the channel is closed, else 1.
int post_on(Channel channel, const DaemonMessage& message);

// Asks the row's request with `values` in its fields and `text` (and
// `second_text`, by the row's layout) in its text field.
int32_t ask_row(const ValueRequest& row, Values values, const char* text, const char* second_text);
template <size_t N>
int32_t ask(ValueRow<N> row, const int32_t (&values)[N], const char* text = nullptr,
            const char* second_text = nullptr) {
    return ask_row(row.row, values, text, second_text);
}
inline int32_t ask(ValueRow<0> row, NoValues /*none*/ = {}, const char* text = nullptr,
                   const char* second_text = nullptr) {
    return ask_row(row.row, {}, text, second_text);
}
const char* ask_text(const TextRequest& row, TextBuffer& buffer, Values values);

void row_not_in_table();  // never defined: a lookup that misses fails to compile

// The row of `code` in a table, found while compiling.
template <typename Row, size_t N>
consteval const Row& find_row(const Row (&rows)[N], int32_t code) {
    for (const Row& row : rows) {
        if (row.code == code) return row;
    }
    row_not_in_table();
    return rows[0];
}

// True when no request code stands in more than one row of the tables.
template <typename... Tables>
consteval bool codes_unique(const Tables&... tables) {
    std::array<int32_t, (std::extent_v<Tables> + ...)> codes{};
    size_t count = 0;
    ((std::ranges::for_each(tables, [&](const auto& row) { codes[count++] = row.code; })), ...);
    std::ranges::sort(codes);
    return std::ranges::adjacent_find(codes) == codes.end();
}

// Where a status reply or a pushed status report is decoded to; any may be null.
struct StatusOut {
    int32_t* list;
    int32_t* track;
    int32_t* position;
    char* path;  // TOLVANEX_DAEMON_TEXT_SIZE bytes
};

// The fields of a valid status record: a list position, or a file path with
// list and track -1. 0 when the state is "stopped" (2), else 1.
int decode_status_report(const DaemonMessage& report, const StatusOut& out);
void store(int32_t* target, int32_t value);

}  // namespace tolvanex

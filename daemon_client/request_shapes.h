// Private to the client library: the few shapes that every daemon request on
// the control channel takes. A request is a row of data (its code, where its
// arguments go, what it hands back for each outcome); a named operation is a
// one-line call of its shape with its row.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "channel.h"

namespace tolvanex {

enum class Field : uint8_t { none, param0, param1, param2, param3 };

int32_t& field(DaemonMessage& message, Field which);
int32_t field(const DaemonMessage& message, Field which);

using Arguments = std::initializer_list<int32_t>;
using Fields = std::array<Field, 3>;  // request fields the integer arguments fill, in order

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
    Field result = Field::none;   // reply field on success; none: the result is 1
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

using TextBuffer = std::array<char, DAEMON_TEXT_SIZE>;

// Building and decoding are pure; only send_*, post_on and ask* touch a channel.
DaemonMessage build(int32_t code, const Fields& fields, Arguments values);
void put_texts(DaemonMessage& message, TextLayout layout, const char* first, const char* second);
int32_t decode_value(const ValueRequest& row, Outcome outcome, const DaemonMessage& reply);
const char* decode_text(const TextRequest& row, Outcome outcome, const DaemonMessage& reply,
                        TextBuffer& buffer);

// Exchange a prepared request on the row's channel and decode the reply.
int32_t send_value(const ValueRequest& row, DaemonMessage& message);
// Sends a request that gets no reply: -1 when the channel is closed, else 1.
int post_on(Channel channel, const DaemonMessage& message);

int32_t ask(const ValueRequest& row, Arguments values = {}, const char* text = nullptr,
            const char* second_text = nullptr);
const char* ask_text(const TextRequest& row, TextBuffer& buffer, Arguments values = {});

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
    char* path;  // DAEMON_TEXT_SIZE bytes
};

// The fields of a valid status record: a list position, or a file path with
// list and track -1. 0 when the state is "stopped" (2), else 1.
int decode_status_report(const DaemonMessage& report, const StatusOut& out);
void store(int32_t* target, int32_t value);

}  // namespace tolvanex

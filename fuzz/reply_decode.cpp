// SPDX-License-Identifier: MIT
// A 536-byte reply decoded by every kind of operation, for every outcome: what
// each hands back is its row's value for that outcome or the reply's own field,
// text results stay NUL-terminated within their 512-byte buffer, and nothing
// is written where the outcome says it must not be.
#include <algorithm>
#include <array>
#include <cstring>

#include "fuzz_check.h"
#include "request_shapes.h"

using namespace tolvanex;

namespace {

constexpr Outcome kOutcomes[] = {Outcome::closed, Outcome::success, Outcome::failure_status,
                                 Outcome::failed_receive};
// Each result field with its place in the wire record (none: a command, whose
// success is 1).
struct Placed {
    Field field;
    size_t offset;
};
constexpr Placed kFields[] = {{nullptr, 0},
                              {field::param0, 8},
                              {field::param1, 12},
                              {field::param2, 16},
                              {field::param3, 20}};
constexpr char kEmpty[] = "";
constexpr char kUntouched = '\x5a';

// A reply field read by its place in the wire record.
int32_t expected_field(const DaemonMessage& reply, const Placed& which) {
    if (!which.field) return 1;
    int32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const char*>(&reply) + which.offset, sizeof value);
    return value;
}

void check_values(const DaemonMessage& reply) {
    for (const Placed& result : kFields) {
        for (const bool status_ignored : {false, true}) {
            const ValueRequest row{.code = 1,
                                   .result = result.field,
                                   .otherwise = -7,
                                   .closed = -9,
                                   .status_ignored = status_ignored};
            for (const Outcome outcome : kOutcomes) {
                const int32_t value = decode_value(row, outcome, reply);
                const bool answered = outcome == Outcome::success ||
                                      (outcome == Outcome::failure_status && status_ignored);
                if (outcome == Outcome::closed) {
                    FUZZ_CHECK(value == row.closed);
                } else if (answered) {
                    FUZZ_CHECK(value == expected_field(reply, result));
                } else {
                    FUZZ_CHECK(value == row.otherwise);
                }
            }
        }
    }
}

void check_texts(const DaemonMessage& reply) {
    const size_t length = strnlen(reply.text, DAEMON_TEXT_SIZE - 1);
    for (const char* fallback : {static_cast<const char*>(nullptr), kEmpty}) {
        const TextRequest row{.code = 3, .otherwise = fallback, .closed = fallback};
        for (const Outcome outcome : kOutcomes) {
            TextBuffer buffer;
            buffer.fill(kUntouched);
            const char* text = decode_text(row, outcome, reply, buffer);
            if (outcome != Outcome::success) {
                FUZZ_CHECK(text == fallback);
                FUZZ_CHECK(std::all_of(buffer.begin(), buffer.end(),
                                       [](char c) { return c == kUntouched; }));
                continue;
            }
            FUZZ_CHECK(text == buffer.data());
            FUZZ_CHECK(std::memchr(buffer.data(), '\0', buffer.size()) == buffer.data() + length);
            FUZZ_CHECK(std::memcmp(buffer.data(), reply.text, length) == 0);
        }
    }
}

void check_status(const DaemonMessage& reply) {
    int32_t list = -5, track = -5, position = -5;
    std::array<char, DAEMON_TEXT_SIZE> path;
    path.fill(kUntouched);
    const int state = decode_status_report(reply, {&list, &track, &position, path.data()});
    FUZZ_CHECK(state == (reply.param0 == 2 ? 0 : 1));
    FUZZ_CHECK(position == reply.param3);
    if (reply.param1 > 0) {
        FUZZ_CHECK(list == reply.param1 && track == reply.param2);
        FUZZ_CHECK(path[0] == kUntouched);
    } else {
        FUZZ_CHECK(list == -1 && track == -1);
        const size_t length = strnlen(reply.text, DAEMON_TEXT_SIZE - 1);
        FUZZ_CHECK(std::memchr(path.data(), '\0', path.size()) == path.data() + length);
        FUZZ_CHECK(std::memcmp(path.data(), reply.text, length) == 0);
    }
    FUZZ_CHECK(decode_status_report(reply, {nullptr, nullptr, nullptr, nullptr}) == state);
}

// The text rules: what is taken and put back gives the same record text, NUL
// bytes to the end of the field.
void check_text_rules(const DaemonMessage& reply) {
    std::array<char, DAEMON_TEXT_SIZE> taken{};
    message_take_text(&reply, taken.data());
    DaemonMessage request{};
    std::memset(request.text, 0x33, sizeof request.text);
    message_put_text(&request, taken.data());
    const size_t length = std::strlen(taken.data());
    FUZZ_CHECK(length < DAEMON_TEXT_SIZE);
    FUZZ_CHECK(std::memcmp(request.text, taken.data(), length) == 0);
    FUZZ_CHECK(std::all_of(request.text + length, request.text + DAEMON_TEXT_SIZE,
                           [](char c) { return c == '\0'; }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DaemonMessage reply{};
    std::memcpy(&reply, data, std::min(size, sizeof reply));
    check_values(reply);
    check_texts(reply);
    check_status(reply);
    check_text_rules(reply);
    return 0;
}

// SPDX-License-Identifier: MIT
#include "request_shapes.h"

#include <cstdio>
#include <cstring>

namespace tolvanex {

DaemonMessage build_request(int32_t code, const Fields& fields, Values values) {
    DaemonMessage message = request(code);
    const auto* target = fields.begin();
    for (const int32_t value : values) {
        if (target == fields.end() || *target == nullptr) break;
        message.*(*target++) = value;
    }
    return message;
}

void put_texts(DaemonMessage& message, TextLayout layout, const char* first, const char* second) {
    switch (layout) {
        case TextLayout::single:
            tolvanex_message_put_text(&message, first);
            return;
        case TextLayout::colon_joined:
            // snprintf cuts to 511 bytes and a zero; the field behind it stays zero.
            std::memset(message.text, 0, sizeof message.text);
            static_cast<void>(std::snprintf(message.text, sizeof message.text, "%s:%s",
                                            first ? first : "", second ? second : ""));
            return;
        case TextLayout::zero_joined: {
            tolvanex_message_put_text(&message, first);
            const size_t behind = strnlen(message.text, TOLVANEX_DAEMON_TEXT_SIZE - 1) + 1;
            const size_t room = TOLVANEX_DAEMON_TEXT_SIZE - behind;
            if (second && room) std::memcpy(message.text + behind, second, strnlen(second, room));
            return;
        }
    }
}

int32_t decode_value(const ValueRequest& row, Outcome outcome, const DaemonMessage& reply) {
    if (outcome == Outcome::closed) return row.closed;
    const bool answered =
        outcome == Outcome::success || (outcome == Outcome::failure_status && row.status_ignored);
    if (!answered) return row.otherwise;
    return row.result ? reply.*row.result : 1;
}

const char* decode_text(const TextRequest& row, Outcome outcome, const DaemonMessage& reply,
                        TextBuffer& buffer) {
    if (outcome == Outcome::closed) return row.closed;
    if (outcome != Outcome::success) return row.otherwise;
    tolvanex_message_take_text(&reply, buffer.data());
    return buffer.data();
}

int32_t send_value(const ValueRequest& row, DaemonMessage& message) {
    const Outcome outcome = exchange_on(row.channel, message);
    return decode_value(row, outcome, message);
}

int post_on(Channel channel, const DaemonMessage& message) {
    if (!is_open(channel)) return -1;
    post_record(channel, message);
    return 1;
}

int32_t ask_row(const ValueRequest& row, Values values, const char* text, const char* second_text) {
    if (!is_open(row.channel)) return row.closed;
    DaemonMessage message = build_request(row.code, row.args, values);
    if (text || second_text) put_texts(message, row.text, text, second_text);
    return send_value(row, message);
}

const char* ask_text(const TextRequest& row, TextBuffer& buffer, Values values) {
    DaemonMessage message = build_request(row.code, row.args, values);
    const Outcome outcome = exchange_on(Channel::control, message);
    return decode_text(row, outcome, message, buffer);
}

void store(int32_t* target, int32_t value) {
    if (target) *target = value;
}

int decode_status_report(const DaemonMessage& report, const StatusOut& out) {
    const bool names_list = report.param1 > 0;
    store(out.list, names_list ? report.param1 : -1);
    store(out.track, names_list ? report.param2 : -1);
    store(out.position, report.param3);
    if (!names_list && out.path) tolvanex_message_take_text(&report, out.path);
    return report.param0 == 2 ? 0 : 1;
}

}  // namespace tolvanex

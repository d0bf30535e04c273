// SPDX-License-Identifier: MIT
// The notification, third and fourth channels, and the control-channel
// requests that go with them.
#include <sys/select.h>

#include <algorithm>
#include <cstring>

#include "request_table.h"
#include "tolvanex/daemon_client.h"

using namespace tolvanex;

namespace {

int switch_notifications(int32_t on) {
    if (!is_open(Channel::notification)) return 0;
    exchange_unexamined(Channel::notification, TOLVANEX_REQ_NOTIFICATION, on);
    return 1;
}

// Whether `fd` turns readable within half a second. A failed wait counts as a
// quiet one, and so does a descriptor beyond what select can watch.
bool readable_within_half_second(int fd) {
    if (fd < 0 || fd >= FD_SETSIZE) return false;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    timeval timeout{0, 500000};
    return select(fd + 1, &readable, nullptr, nullptr, &timeout) > 0;
}

// Discards what the daemon pushes until half a second passes without a
// record. A failed receive loses the channel, as it does for the reader.
void drain_notifications() {
    DaemonMessage discarded;
    while (readable_within_half_second(slot(Channel::notification)) &&
           receive_pushed(Channel::notification, discarded) == Pushed::arrived) {
    }
}

void open_third_on_demand() {
    if (!is_open(Channel::third)) open_registered(Channel::third);
}

int third_post(int32_t code, const char* string) {
    DaemonMessage message = request(code);
    tolvanex_message_put_text(&message, string);
    return post_on(Channel::third, message);
}

// The result of a receive-only operation whose record did not arrive.
int not_arrived(Pushed got, int lost) { return got == Pushed::closed ? -1 : lost; }

}  // namespace

extern "C" {

int tolvanex_notification_on(void) { return switch_notifications(1); }

int tolvanex_notification_off(void) {
    if (!switch_notifications(0)) return 0;
    drain_notifications();
    return 1;
}

int tolvanex_notification_read_status(int32_t* list, int32_t* track, int32_t* position,
                                      char* path) {
    DaemonMessage report;
    if (receive_pushed(Channel::notification, report) != Pushed::arrived) return -1;
    if (report.code != TOLVANEX_REQ_GET_STATUS || report.status != TOLVANEX_DAEMON_STATUS_OK)
        return -1;
    return decode_status_report(report, {list, track, position, path});
}

int tolvanex_command_17(int32_t value) {
    constexpr const ValueRequest& command = row(TOLVANEX_REQ_COMMAND_17);
    DaemonMessage message = build(command, {value});
    if (request17_no_reply()) return post_on(Channel::control, message);
    return send_value(command, message);
}

int tolvanex_command_80(void) {
    const int result = ask(row(TOLVANEX_REQ_COMMAND_80));
    if (result == 1) request17_no_reply() = 1;
    return result;
}

int tolvanex_pair_query_48(int32_t* first, int32_t* second) {
    if (!is_open(Channel::control)) return -1;
    DaemonMessage message = request(TOLVANEX_REQ_PAIR_QUERY_48);
    message.param1 = *first;
    message.param2 = *second;
    const Outcome outcome = exchange_or_drop(Channel::control, message);
    if (outcome == Outcome::failed_receive || message.code != TOLVANEX_REQ_PAIR_QUERY_48) return 0;
    const bool answered = outcome == Outcome::success;
    *first = answered ? message.param1 : 0;
    *second = answered ? message.param2 : 0;
    return answered ? 1 : 0;
}

int32_t tolvanex_third_query_18(int32_t value1, int32_t value2, const char* string) {
    open_third_on_demand();
    return ask(row(TOLVANEX_REQ_THIRD_QUERY_18), {value1, value2}, string);
}

int tolvanex_third_command_83(int32_t value) {
    open_third_on_demand();
    return ask(row(TOLVANEX_REQ_THIRD_COMMAND_83), {value});
}

int tolvanex_third_post_19(const char* string) {
    return third_post(TOLVANEX_REQ_THIRD_POST_19, string);
}
int tolvanex_third_post_57(const char* string) {
    return third_post(TOLVANEX_REQ_THIRD_POST_57, string);
}

int32_t tolvanex_third_receive(int32_t* first, int32_t* second) {
    DaemonMessage record;
    const Pushed got = receive_pushed(Channel::third, record);
    if (got != Pushed::arrived) return not_arrived(got, 0);
    store(first, record.param1);
    store(second, record.param2);
    return record.code;
}

int tolvanex_fourth_open(int32_t tag) {
    if (is_open(Channel::fourth)) {
        exchange_unexamined(Channel::fourth, TOLVANEX_REQ_FOURTH_OPEN, tag);
        return 1;
    }
    if (!open_announced(Channel::fourth, TOLVANEX_REQ_FOURTH_OPEN, tag)) return 0;
    fourth_channel_tag() = tag;
    return 1;
}

int tolvanex_fourth_send(int32_t value, const void* data, int32_t count) {
    constexpr const ValueRequest& send = row(TOLVANEX_REQ_FOURTH_SEND);
    DaemonMessage message = build(send, {value, count});
    message.status = fourth_channel_tag();
    // The count goes out as given; a negative one copies nothing.
    const auto copied = static_cast<size_t>(std::clamp(count, 0, TOLVANEX_DAEMON_TEXT_SIZE));
    if (copied) std::memcpy(message.text, data, copied);
    return send_value(send, message);
}

int tolvanex_fourth_receive(int32_t* value, void* buffer, int32_t* count) {
    DaemonMessage record;
    const Pushed got = receive_pushed(Channel::fourth, record);
    if (got != Pushed::arrived) return not_arrived(got, 0);
    store(value, record.param0);
    if (buffer) std::memcpy(buffer, record.text, sizeof record.text);
    store(count, record.param2);
    return 1;
}

}  // extern "C"

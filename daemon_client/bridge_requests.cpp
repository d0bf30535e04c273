// SPDX-License-Identifier: MIT
// The requests the serial bridge issues, each a call of its row's shape.
#include "request_table.h"
#include "tolvanex/daemon_client.h"

using namespace tolvanex;

namespace {

// get_status's reply: a failure status zeroes the numbers, leaving the path.
int decode_status(const DaemonMessage& reply, const StatusOut& out) {
    // The status decides here, not in the caller, so a refused request still counts as answered
    // and returns 0.
    if (reply.status == TOLVANEX_DAEMON_STATUS_OK) return decode_status_report(reply, out);
    store(out.list, 0);
    store(out.track, 0);
    store(out.position, 0);
    return 0;
}

}  // namespace

extern "C" {

// Makes a row on the spot from the caller's code instead of taking one from the table, with
// `value` as its single argument.
int tolvanex_simple_request(int code, int value) {
    const int32_t values[] = {value};
    return ask_row({.code = code, .args = fields::kParam1}, values, nullptr, nullptr);
}

int32_t tolvanex_get_list_count(void) { return ask(row(TOLVANEX_REQ_GET_LIST_COUNT)); }
int32_t tolvanex_get_track_count(int32_t list) {
    return ask(row(TOLVANEX_REQ_GET_TRACK_COUNT), {list});
}
int32_t tolvanex_value_query_16(int32_t list, int32_t track) {
    return ask(row(TOLVANEX_REQ_VALUE_QUERY_16), {list, track});
}
int32_t tolvanex_value_query_52(void) { return ask(row(TOLVANEX_REQ_VALUE_QUERY_52)); }
int tolvanex_stop(void) { return ask(row(TOLVANEX_REQ_STOP)); }
// The position travels among the numeric values, while the path is handed over separately as text.
int tolvanex_play_file(const char* path, int32_t position) {
    return ask(row(TOLVANEX_REQ_PLAY_FILE), {position}, path);
}

int tolvanex_play(int32_t list, int32_t track, int32_t position) {
    constexpr const ValueRequest& play = row(TOLVANEX_REQ_PLAY);
    // Built and exchanged step by step rather than through ask, because the result depends on
    // param2 of the reply, which exchange_on leaves in `message` in place of the request.
    DaemonMessage message = build(play, {list, track, position});
    const Outcome outcome = exchange_on(play.channel, message);
    // A closed channel, a missing reply and a failure status all take this way out; only after
    // success is param2 read, where 0 gives 1 and -1 gives 2.
    if (outcome != Outcome::success) return decode_value(play, outcome, message);
    // The reply's param2 tells the two kinds of success apart.
    return message.param2 >= 0 ? 1 : 2;
}

int tolvanex_rand_disk(int32_t value) { return ask(row(TOLVANEX_REQ_RAND_DISK), {value}); }
int tolvanex_rand_all(int32_t value) { return ask(row(TOLVANEX_REQ_RAND_ALL), {value}); }
int tolvanex_rand_off(void) { return ask(row(TOLVANEX_REQ_RAND_OFF)); }
int tolvanex_mode_0(void) { return ask(row(TOLVANEX_REQ_MODE_0)); }
int tolvanex_mode_1(void) { return ask(row(TOLVANEX_REQ_MODE_1)); }
int tolvanex_mode_2(void) { return ask(row(TOLVANEX_REQ_MODE_2)); }
int tolvanex_mode_3(void) { return ask(row(TOLVANEX_REQ_MODE_3)); }

// The request code is a template argument here, so each text request has its own instantiation of
// own_text.
const char* tolvanex_get_list_text(int32_t list) {
    return own_text<TOLVANEX_REQ_GET_LIST_TEXT>({list});
}
const char* tolvanex_text_query_5(int32_t list, int32_t track) {
    return own_text<TOLVANEX_REQ_TEXT_QUERY_5>({list, track});
}
const char* tolvanex_text_query_6(int32_t list, int32_t track) {
    return own_text<TOLVANEX_REQ_TEXT_QUERY_6>({list, track});
}
const char* tolvanex_text_query_7(int32_t list, int32_t track) {
    return own_text<TOLVANEX_REQ_TEXT_QUERY_7>({list, track});
}
const char* tolvanex_text_query_14(int32_t list, int32_t track) {
    return own_text<TOLVANEX_REQ_TEXT_QUERY_14>({list, track});
}
const char* tolvanex_get_revision(void) { return own_text<TOLVANEX_REQ_GET_REVISION>(); }

// `track` is read as well as written: its value on entry shapes the request, so a caller that
// passes it must set it first.
int tolvanex_get_status(int32_t* list, int32_t* track, int32_t* position, char* path) {
    if (!is_open(Channel::control)) return -1;
    DaemonMessage message = request(TOLVANEX_REQ_GET_STATUS);
    // Values below -99 are all sent as -100, the rest as 0: -250 gives -100, -99 gives 0, and so
    // does a null `track`.
    message.param2 = (track && *track < -99) ? -100 : 0;
    // A failed receive closes the control channel, so leftover bytes of a broken reply cannot be
    // read as the answer to the next request.
    const Outcome outcome = exchange_or_drop(Channel::control, message);
    // A reply carrying another code is refused before anything is stored. A failure status passes
    // this test on purpose, since decode_status handles it.
    if (outcome == Outcome::failed_receive || message.code != TOLVANEX_REQ_GET_STATUS) return -1;
    return decode_status(message, {list, track, position, path});
}

}  // extern "C"

// The requests the serial bridge issues, as rows of their shapes.
#include "request_shapes.h"
#include "tolvanex/daemon_client.h"

using namespace tolvanex;

namespace {

constexpr Fields kList{Field::param1};
constexpr Fields kListTrack{Field::param1, Field::param2};
constexpr char kEmptyText[] = "";

constexpr ValueRequest kListCount{
    .code = REQ_GET_LIST_COUNT, .result = Field::param1, .otherwise = -1};
constexpr ValueRequest kTrackCount{.code = REQ_GET_TRACK_COUNT,
                                   .args = kList,
                                   .result = Field::param2,
                                   .otherwise = -1,
                                   .status_ignored = true};
constexpr ValueRequest kValue16{
    .code = REQ_VALUE_QUERY_16, .args = kListTrack, .result = Field::param3, .closed = 0};
constexpr ValueRequest kPlay{.code = REQ_PLAY,
                             .args = {Field::param1, Field::param2, Field::param3},
                             .result = Field::param2};
constexpr ValueRequest kStop{.code = REQ_STOP};
constexpr ValueRequest kPlayFile{.code = REQ_PLAY_FILE, .args = {Field::param3}};
constexpr ValueRequest kValue52{.code = REQ_VALUE_QUERY_52, .result = Field::param0};

constexpr TextRequest kListText{.code = REQ_GET_LIST_TEXT, .args = kList};
constexpr TextRequest kText5{
    .code = REQ_TEXT_QUERY_5, .args = kListTrack, .otherwise = kEmptyText, .closed = kEmptyText};
constexpr TextRequest kText6{.code = REQ_TEXT_QUERY_6, .args = kListTrack};
constexpr TextRequest kText7{.code = REQ_TEXT_QUERY_7, .args = kListTrack};
constexpr TextRequest kText14{.code = REQ_TEXT_QUERY_14, .args = kListTrack};
constexpr TextRequest kRevision{.code = REQ_GET_REVISION};

// get_status's reply: a failure status zeroes the numbers, leaving the path.
int decode_status(const DaemonMessage& reply, const StatusOut& out) {
    if (reply.status == DAEMON_STATUS_OK) return decode_status_report(reply, out);
    store(out.list, 0);
    store(out.track, 0);
    store(out.position, 0);
    return 0;
}

}  // namespace

extern "C" {

int tolvanex_simple_request(int code, int value) {
    return ask({.code = code, .args = {Field::param1}, .closed = -1}, {value});
}

int32_t tolvanex_get_list_count(void) { return ask(kListCount); }
int32_t tolvanex_get_track_count(int32_t list) { return ask(kTrackCount, {list}); }
int32_t tolvanex_value_query_16(int32_t list, int32_t track) {
    return ask(kValue16, {list, track});
}
int32_t tolvanex_value_query_52(void) { return ask(kValue52); }
int tolvanex_stop(void) { return ask(kStop); }
int tolvanex_play_file(const char* path, int32_t position) {
    return ask(kPlayFile, {position}, path);
}

int tolvanex_play(int32_t list, int32_t track, int32_t position) {
    if (!is_open(Channel::control)) return kPlay.closed;
    DaemonMessage message = build(kPlay.code, kPlay.args, {list, track, position});
    if (exchange_on(Channel::control, message) != Outcome::success) return 0;
    return message.param2 >= 0 ? 1 : 2;
}

int tolvanex_rand_disk(int32_t value) { return simple_request(REQ_RAND_DISK, value); }
int tolvanex_rand_all(int32_t value) { return simple_request(REQ_RAND_ALL, value); }
int tolvanex_rand_off(void) { return simple_request(REQ_RAND_OFF, 0); }
int tolvanex_mode_0(void) { return simple_request(REQ_MODE_0, 0); }
int tolvanex_mode_1(void) { return simple_request(REQ_MODE_1, 0); }
int tolvanex_mode_2(void) { return simple_request(REQ_MODE_2, 0); }
int tolvanex_mode_3(void) { return simple_request(REQ_MODE_3, 0); }

const char* tolvanex_get_list_text(int32_t list) { return ask_own_text<kListText>({list}); }
const char* tolvanex_text_query_5(int32_t list, int32_t track) {
    return ask_own_text<kText5>({list, track});
}
const char* tolvanex_text_query_6(int32_t list, int32_t track) {
    return ask_own_text<kText6>({list, track});
}
const char* tolvanex_text_query_7(int32_t list, int32_t track) {
    return ask_own_text<kText7>({list, track});
}
const char* tolvanex_text_query_14(int32_t list, int32_t track) {
    return ask_own_text<kText14>({list, track});
}
const char* tolvanex_get_revision(void) { return ask_own_text<kRevision>(); }

int tolvanex_get_status(int32_t* list, int32_t* track, int32_t* position, char* path) {
    if (!is_open(Channel::control)) return -1;
    DaemonMessage message = request(REQ_GET_STATUS);
    message.param2 = (track && *track < -99) ? -100 : 0;
    const Outcome outcome = exchange_or_drop(Channel::control, message);
    if (outcome == Outcome::failed_receive || message.code != REQ_GET_STATUS) return -1;
    return decode_status(message, {list, track, position, path});
}

}  // extern "C"

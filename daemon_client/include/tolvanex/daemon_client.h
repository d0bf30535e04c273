// SPDX-License-Identifier: MIT
/*
 * Client library for the player daemon.
 *
 * The one header a program includes to talk to the daemon. Requests travel as
 * records (daemon_message.h) over up to four process-wide connections
 * ("channels"): control, notification, third and fourth.
 *
 * Names: every function the library exports is `tolvanex_<name>`, and every
 * constant `TOLVANEX_<NAME>`. Unless the includer defines TOLVANEX_NO_SHORT_NAMES
 * first, the header also gives each one its short name (`client_open`, `play`,
 * `CLIENT_OPEN_NOTIFICATION`, `DaemonMessage`, ...), forwarding to the prefixed one;
 * a program that has a `stop` or `play` of its own defines it and uses the
 * prefixed names.
 *
 * Contract shared by every request:
 * - closed: the channel is not open; the operation returns its closed value
 *   at once and nothing is sent;
 * - success: a reply arrived with status TOLVANEX_DAEMON_STATUS_OK;
 * - failure status / failed receive: the operation returns its failure value.
 * Nothing is ever thrown, printed or allocated. Text results live in a 512-byte
 * buffer owned by each operation (valid until that operation succeeds again);
 * callers never free or write them. "no text" is a null pointer.
 * Where a request's meaning lies in the daemon, its comment says so and gives
 * the request code; the result columns are explained in library.md (docs/ in
 * the sources, share/doc/tolvanex/ where the library is installed).
 *
 * Single-threaded: call from one thread only.
 */
#ifndef TOLVANEX_DAEMON_CLIENT_H
#define TOLVANEX_DAEMON_CLIENT_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "tolvanex/daemon_message.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Channels and exchange ---------------------------------------------- */

#define TOLVANEX_CLIENT_OPEN_NOTIFICATION 1u       /* also open the notification channel */
#define TOLVANEX_CLIENT_OPEN_NOTIFICATION_EXTRA 4u /* with it, send request 70 on it */

/* Sets the daemon's socket path for this process, for every channel opened from
 * then on (the build's path until then). 1 when set; 0, path unchanged, when
 * `path` is null, empty or longer than a socket address holds (it is never cut). */
TOLVANEX_API int tolvanex_set_daemon_socket(const char* path);
/* The daemon socket path the process uses now. */
TOLVANEX_API const char* tolvanex_daemon_socket(void);

/* How the last attempt to open a channel (client_open, or a side channel opened on
 * demand) ended. */
enum tolvanex_open_failure {
    TOLVANEX_OPEN_OK = 0,         /* the last attempt succeeded (or none was made) */
    TOLVANEX_OPEN_NO_SOCKET,      /* nothing at the socket path */
    TOLVANEX_OPEN_REFUSED,        /* a file is there, but nothing accepts connections */
    TOLVANEX_OPEN_UNTRUSTED_PEER, /* the listener runs as a user that is not trusted */
    TOLVANEX_OPEN_OTHER,          /* any other error of socket() or connect() */
    TOLVANEX_OPEN_NOT_A_SOCKET,   /* something that is not a socket is there (left alone) */
    TOLVANEX_OPEN_TIMED_OUT       /* the registration's reply did not come within the time limit */
};
/* That outcome; with TOLVANEX_OPEN_UNTRUSTED_PEER and a non-null `peer_uid`, the
 * listener's user id is stored there. */
TOLVANEX_API enum tolvanex_open_failure tolvanex_last_open_failure(uint32_t* peer_uid);
/* Writes one line (no line end) telling that outcome, naming the socket path in use,
 * into `out` (cut to `size` - 1 bytes and NUL-ended). Returns `out`. */
TOLVANEX_API char* tolvanex_describe_open_failure(char* out, size_t size);

/* A daemon that stops answering. By default every call waits for its reply for as long
 * as the daemon takes. With a time limit of `milliseconds` (> 0) each exchange from then
 * on (a request and its whole reply, the registration of a new connection, a request
 * that gets no reply going out whole) that does not end within it fails: the call gives its failure
 * result, the connection is closed, so that a late reply can never be taken for a later request's,
 * and at the next call that uses the channel it is opened and registered again. 0 waits for ever
 * again. Records the daemon sends unasked (the receive operations) are waited for without a limit.
 * 1 when set; 0, unchanged, for a negative value. */
TOLVANEX_API int tolvanex_set_timeout(int milliseconds);

/* How the last call that opened a connection or exchanged a record ended (a call on a
 * closed channel, which sends nothing, leaves it as it was). */
enum tolvanex_failure {
    TOLVANEX_FAILURE_NONE = 0,       /* it went through, whatever status the daemon answered */
    TOLVANEX_FAILURE_NO_SOCKET,      /* nothing at the socket path */
    TOLVANEX_FAILURE_NOT_A_SOCKET,   /* something that is not a socket is there */
    TOLVANEX_FAILURE_REFUSED,        /* a socket is there, but nothing accepts connections */
    TOLVANEX_FAILURE_UNTRUSTED_PEER, /* the listener runs as a user that is not trusted */
    TOLVANEX_FAILURE_TIMED_OUT,      /* no whole reply within the time limit */
    TOLVANEX_FAILURE_SHORT_REPLY,    /* the connection ended or failed before a whole reply */
    TOLVANEX_FAILURE_OTHER           /* any other error of socket() or connect() */
};
TOLVANEX_API enum tolvanex_failure tolvanex_last_failure(void);
/* Writes one line telling it, as tolvanex_describe_open_failure does. Returns `out`. */
TOLVANEX_API char* tolvanex_describe_failure(char* out, size_t size);
/* `handler` (null: none) is called each time the time limit passes, once the connection
 * is closed and before the call returns: a program that would rather end than go on
 * (and be started again) ends there. */
TOLVANEX_API void tolvanex_on_timeout(void (*handler)(void));

/* New connected stream socket to the daemon's socket, or -1. */
TOLVANEX_API int tolvanex_open_channel(void);
/* Registers the connection with the daemon: request 32 carrying getpid() + 1000;
 * the reply is read, not examined. */
TOLVANEX_API void tolvanex_register_channel(int fd);
/* Opens and registers the control channel, and with TOLVANEX_CLIENT_OPEN_NOTIFICATION
 * the notification channel (requests 12, 32, and with ..._EXTRA 70).
 * 1 on success or when the control channel is already open; 0 when a connection failed
 * (tolvanex_last_open_failure tells why). */
TOLVANEX_API int tolvanex_client_open(unsigned int flags);
/* Closes the control channel (if open). Always 1. */
TOLVANEX_API int tolvanex_client_close(void);
/* Descriptors of the other channels, or -1 while closed. */
TOLVANEX_API int tolvanex_notification_channel_fd(void);
TOLVANEX_API int tolvanex_third_channel_fd(void);
TOLVANEX_API int tolvanex_fourth_channel_fd(void);
/* Sends the whole record on `fd` and reads one whole reply into it.
 * false: the reply did not arrive whole (a failed receive), or not within the time
 * limit (tolvanex_set_timeout). When `fd` is one of the library's channels (from
 * tolvanex_..._channel_fd), a time-out closes it as the library's own calls do (its
 * accessor then gives -1 until the next call that uses it opens it again); a
 * descriptor of the caller's own stays open, and the caller closes it. */
TOLVANEX_API bool tolvanex_exchange_message(int fd, tolvanex_daemon_message* message);
/* Request `code` with `value` in param1 on the control channel; its meaning lies in
 * the daemon. 1 status 100; 0 otherwise; -1 closed. */
TOLVANEX_API int tolvanex_simple_request(int code, int value);

/* ---- Requests the serial bridge uses ------------------------------------- */
/* Results: success / failure status / failed receive / closed. */

/* The number of lists: param1 / -1 / -1 / -1 */
TOLVANEX_API int32_t tolvanex_get_list_count(void);
/* The number of tracks of `list`: param2 whatever the status / -1 / -1 */
TOLVANEX_API int32_t tolvanex_get_track_count(int32_t list);
/* The text of `list`: text / no text / no text / no text */
TOLVANEX_API const char* tolvanex_get_list_text(int32_t list);
/* A detail of a track; which one lies in the daemon (request 5): text / "" / "" / "" */
TOLVANEX_API const char* tolvanex_text_query_5(int32_t list, int32_t track);
/* A detail of a track; which one lies in the daemon (request 6): text / no text ... */
TOLVANEX_API const char* tolvanex_text_query_6(int32_t list, int32_t track);
/* A detail of a track; which one lies in the daemon (request 7): text / no text ... */
TOLVANEX_API const char* tolvanex_text_query_7(int32_t list, int32_t track);
/* A detail of a track; which one lies in the daemon (request 14): text / no text ... */
TOLVANEX_API const char* tolvanex_text_query_14(int32_t list, int32_t track);
/* A detail of a track; which one lies in the daemon (request 16): param3 / 0 / 0 / 0 */
TOLVANEX_API int32_t tolvanex_value_query_16(int32_t list, int32_t track);
/* The playing state (request 8). Any pointer may be null; `track` is read too (-100 is
 * sent in param2 when it is -100 or lower). `path` holds TOLVANEX_DAEMON_TEXT_SIZE bytes.
 * 0 stopped (state 2) or failure status (list, track, position set to 0);
 * 1 any other state; -1 closed, reply code not 8, or failed receive (which also
 * closes the control channel). On -1 nothing is written. A reply naming no list
 * (param1 <= 0) gives list = track = -1 and fills `path`. */
TOLVANEX_API int tolvanex_get_status(int32_t* list, int32_t* track, int32_t* position, char* path);
/* Plays `track` of `list` from `position` (request 9):
 * 1 when the reply's param2 >= 0, 2 when negative / 0 / 0 / -1 */
TOLVANEX_API int tolvanex_play(int32_t list, int32_t track, int32_t position);
/* Stops playing (request 10): 1 / 0 / 0 / -1 */
TOLVANEX_API int tolvanex_stop(void);
/* Plays the single file `path` from `position` (request 11): 1 / 0 / 0 / -1 */
TOLVANEX_API int tolvanex_play_file(const char* path, int32_t position);
/* Random play, the daemon's "disk" setting, with `value` (request 23): simple request */
TOLVANEX_API int tolvanex_rand_disk(int32_t value);
/* Random play, the daemon's "all" setting, with `value` (request 24): simple request */
TOLVANEX_API int tolvanex_rand_all(int32_t value);
/* Random play off (request 25): simple request, 0 */
TOLVANEX_API int tolvanex_rand_off(void);
/* The daemon's revision text (request 35): text / no text ... */
TOLVANEX_API const char* tolvanex_get_revision(void);
/* Mode 0 (request 44): simple request, 0 */
TOLVANEX_API int tolvanex_mode_0(void);
/* Mode 1 (request 45): simple request, 0 */
TOLVANEX_API int tolvanex_mode_1(void);
/* Mode 2 (request 46): simple request, 0 */
TOLVANEX_API int tolvanex_mode_2(void);
/* Mode 3 (request 47): simple request, 0 */
TOLVANEX_API int tolvanex_mode_3(void);
/* A number whose meaning lies in the daemon (request 52): param0 / 0 / 0 / -1 */
TOLVANEX_API int32_t tolvanex_value_query_52(void);

/* ---- Further requests on the control channel ----------------------------- */
/* Each one's meaning lies in the daemon; the comment gives its request code, the
 * request fields the arguments fill, in order, and its results:
 * success / otherwise (failure status or failed receive) / closed.
 * "text": the operation's own result buffer. A quoted fallback is a constant of
 * the library, never the result buffer: do not write to it. */

/* Request 4: param1, param2; text / null / null */
TOLVANEX_API const char* tolvanex_text_query_4(int32_t value1, int32_t value2);
/* Request 13: none; 1 / 0 / -1 */
TOLVANEX_API int tolvanex_command_13(void);
/* Request 15: param1, param2; text / null / null */
TOLVANEX_API const char* tolvanex_text_query_15(int32_t value1, int32_t value2);
/* Request 26: simple request, 0 */
TOLVANEX_API int tolvanex_command_26(void);
/* Request 27: simple request, 0 */
TOLVANEX_API int tolvanex_command_27(void);
/* Request 28: simple request, 0 */
TOLVANEX_API int tolvanex_command_28(void);
/* Request 31: none; param0 / 0 / -1 */
TOLVANEX_API int32_t tolvanex_value_query_31(void);
/* Request 42: simple request, 0 */
TOLVANEX_API int tolvanex_command_42(void);
/* Request 43: simple request, 0 */
TOLVANEX_API int tolvanex_command_43(void);
/* Request 49: simple request, 0 */
TOLVANEX_API int tolvanex_command_49(void);
/* Request 50: param1, param2; 1 / 0 / -1 */
TOLVANEX_API int tolvanex_command_50(int32_t value1, int32_t value2);
/* Request 51: simple request, value */
TOLVANEX_API int tolvanex_command_51(int32_t value);
/* Request 53: simple request, 0 */
TOLVANEX_API int tolvanex_command_53(void);
/* Request 54: param1, param2; text / null / null */
TOLVANEX_API const char* tolvanex_text_query_54(int32_t value1, int32_t value2);
/* Request 55: param1, param2; text / null / null */
TOLVANEX_API const char* tolvanex_text_query_55(int32_t value1, int32_t value2);
/* Request 56: none; 1 / 0 / -1 */
TOLVANEX_API int tolvanex_command_56(void);
/* Request 58: none; 1 / 0 / -1 */
TOLVANEX_API int tolvanex_command_58(void);
/* Request 59: none; param1 / -1 / -1 */
TOLVANEX_API int32_t tolvanex_value_query_59(void);
/* Request 60: param2; 1 / 0 / -1 */
TOLVANEX_API int tolvanex_command_60(int32_t value);
/* A path text for `value` (request 61): param2; text / "/dev/null" / null */
TOLVANEX_API const char* tolvanex_path_text(int32_t value);
/* An artist text for `value` (request 62): param2; text / "Unknown Artist" / null */
TOLVANEX_API const char* tolvanex_artist_text(int32_t value);
/* A title text for `value` (request 63): param2; text / "Unknown Title" / null */
TOLVANEX_API const char* tolvanex_title_text(int32_t value);
/* An album text for `value` (request 64): param2; text / "Unknown Album" / null */
TOLVANEX_API const char* tolvanex_album_text(int32_t value);
/* A TOC text for `value` (request 65): param2; text / "No TOC" / null */
TOLVANEX_API const char* tolvanex_toc_text(int32_t value);
/* A genre text for `value` (request 66): param2; text / "Unknown Genre" / null */
TOLVANEX_API const char* tolvanex_genre_text(int32_t value);
/* Request 67: param2; param2 / 0 / -1 */
TOLVANEX_API int32_t tolvanex_value_query_67(int32_t value);
/* Request 68: param2, param3; 1 / 0 / -1 */
TOLVANEX_API int tolvanex_command_68(int32_t value1, int32_t value2);
/* Request 69: text; param2 / 0 / -1 */
TOLVANEX_API int32_t tolvanex_value_query_69(const char* string);
/* Request 71: none; 1 / 0 / -1 */
TOLVANEX_API int tolvanex_command_71(void);
/* Request 72: text; 1 / 0 / 0 */
TOLVANEX_API int tolvanex_command_72(const char* string);
/* Request 73: param2; 1 / 0 / 0 */
TOLVANEX_API int tolvanex_command_73(int32_t value);
/* Request 74: param2; 1 / 0 / 0 */
TOLVANEX_API int tolvanex_command_74(int32_t value);
/* Request 75: none; 1 / 0 / 0 */
TOLVANEX_API int tolvanex_command_75(void);
/* Request 76: param2, text, param0; param2 / -1 / -1 */
TOLVANEX_API int32_t tolvanex_value_query_76(int32_t value1, const char* string, int32_t value2);
/* Request 77: param2; 1 / 0 / 0 */
TOLVANEX_API int tolvanex_command_77(int32_t value);
/* Request 78: param2, then text = string1 ":" string2 cut to 511 bytes; param2 / 0 / -1 */
TOLVANEX_API int32_t tolvanex_value_query_78(int32_t value, const char* string1,
                                             const char* string2);
/* Request 79: text = string1, a zero, string2 up to the field's end; param2 / 0 / -1 */
TOLVANEX_API int32_t tolvanex_value_query_79(const char* string1, const char* string2);
/* Request 81: simple request, 0; then always holds the caller 0.5 s */
TOLVANEX_API int tolvanex_command_81(void);
/* Request 82: simple request, 0 */
TOLVANEX_API int tolvanex_command_82(void);
/* Request 84: param2; 1 / 0 / 0 */
TOLVANEX_API int tolvanex_command_84(int32_t value);
/* Request 85: param2; param2 / 0 / -1 */
TOLVANEX_API int32_t tolvanex_value_query_85(int32_t value);

/* Replaces each of " * / : < > ? \ | in `text` by a blank, in place; returns `text`.
 * Sends nothing. */
TOLVANEX_API char* tolvanex_blank_reserved_characters(char* text);

/* ---- Notification and side channels -------------------------------------- */
/* Results: closed / otherwise. Receive-only operations block without a time limit:
 * wait for readability on the channel's descriptor first where blocking is not wanted.
 * Requests 17, 18, 19, 33, 34, 48, 57, 80 and 83 mean what the daemon makes of them. */

/* Switches the pushed status reports on: notification channel, 12 param0 = 1, reply
 * not examined; 0 / 1 */
TOLVANEX_API int tolvanex_notification_on(void);
/* Switches them off: notification, 12 param0 = 0, then discards what arrives until
 * 0.5 s pass without a record (a failed receive there closes the channel); 0 / 1 */
TOLVANEX_API int tolvanex_notification_off(void);
/* Reads one pushed status report: -1 / -1 when lost (channel closed), code not 8 or
 * status not 100 (nothing written); else as get_status: 0 state 2, 1 other states. */
TOLVANEX_API int tolvanex_notification_read_status(int32_t* list, int32_t* track, int32_t* position,
                                                   char* path);
/* Request 17: control, param3; -1 / 1 status 100, else 0. Once command_80 has
 * succeeded the daemon no longer answers it: sent without waiting for a reply, 1. */
TOLVANEX_API int tolvanex_command_17(int32_t value);
/* Request 80: control; -1 / 1 status 100 (command_17 then waits no more), else 0 */
TOLVANEX_API int tolvanex_command_80(void);
/* Request 48: control, param1 = *first, param2 = *second (neither may be null);
 * -1 / 1 status 100 (both written back), 0 failure status (both set to 0), 0 reply
 * code not 48 (untouched), 0 failed receive (closes the control channel). */
TOLVANEX_API int tolvanex_pair_query_48(int32_t* first, int32_t* second);
/* Request 18: third channel, opened and registered on demand: param1, param2, text;
 * -1 cannot open / reply param1 on status 100, else 0 */
TOLVANEX_API int32_t tolvanex_third_query_18(int32_t value1, int32_t value2, const char* string);
/* Request 83: third, on demand: param2; -1 / 1 status 100, else 0 */
TOLVANEX_API int tolvanex_third_command_83(int32_t value);
/* Request 19: third, never opened here: text, no reply; -1 / 1 */
TOLVANEX_API int tolvanex_third_post_19(const char* string);
/* Request 57: third, never opened here: text, no reply; -1 / 1 */
TOLVANEX_API int tolvanex_third_post_57(const char* string);
/* Reads one record the daemon sent on the third channel: first = param1, second =
 * param2 (may be null); -1 / the record's code, 0 when the channel is lost (then
 * closed; third_channel_fd tells). */
TOLVANEX_API int32_t tolvanex_third_receive(int32_t* first, int32_t* second);
/* Request 33 on the fourth channel: opens it (when closed) and keeps `tag` for
 * fourth_send, then 33 param0 = tag and its registration; when open, only 33 (the
 * tag kept stays). 0 cannot open / 1 */
TOLVANEX_API int tolvanex_fourth_open(int32_t tag);
/* Request 34, a data block: control, status = the kept tag, param0 = value, param2 =
 * count as given, text = the first count bytes of data (at most 512, none when
 * negative); -1 / 1 status 100, else 0 */
TOLVANEX_API int tolvanex_fourth_send(int32_t value, const void* data, int32_t count);
/* Reads one data block from the fourth channel: value = param0, buffer = all 512 text
 * bytes, count = param2 (each may be null); -1 / 1, 0 when the channel is lost
 * (then closed). */
TOLVANEX_API int tolvanex_fourth_receive(int32_t* value, void* buffer, int32_t* count);

/* ---- The short names ----------------------------------------------------- */
#ifndef TOLVANEX_NO_SHORT_NAMES
#define CLIENT_OPEN_NOTIFICATION TOLVANEX_CLIENT_OPEN_NOTIFICATION
#define CLIENT_OPEN_NOTIFICATION_EXTRA TOLVANEX_CLIENT_OPEN_NOTIFICATION_EXTRA
static inline int open_channel(void) { return tolvanex_open_channel(); }
static inline void register_channel(int fd) { tolvanex_register_channel(fd); }
static inline int client_open(unsigned int flags) { return tolvanex_client_open(flags); }
static inline int client_close(void) { return tolvanex_client_close(); }
static inline int notification_channel_fd(void) { return tolvanex_notification_channel_fd(); }
static inline int third_channel_fd(void) { return tolvanex_third_channel_fd(); }
static inline int fourth_channel_fd(void) { return tolvanex_fourth_channel_fd(); }
static inline bool exchange_message(int fd, DaemonMessage* message) {
    return tolvanex_exchange_message(fd, message);
}
static inline int simple_request(int code, int value) {
    return tolvanex_simple_request(code, value);
}
static inline int32_t get_list_count(void) { return tolvanex_get_list_count(); }
static inline int32_t get_track_count(int32_t list) { return tolvanex_get_track_count(list); }
static inline const char* get_list_text(int32_t list) { return tolvanex_get_list_text(list); }
static inline const char* text_query_5(int32_t list, int32_t track) {
    return tolvanex_text_query_5(list, track);
}
static inline const char* text_query_6(int32_t list, int32_t track) {
    return tolvanex_text_query_6(list, track);
}
static inline const char* text_query_7(int32_t list, int32_t track) {
    return tolvanex_text_query_7(list, track);
}
static inline const char* text_query_14(int32_t list, int32_t track) {
    return tolvanex_text_query_14(list, track);
}
static inline int32_t value_query_16(int32_t list, int32_t track) {
    return tolvanex_value_query_16(list, track);
}
static inline int get_status(int32_t* list, int32_t* track, int32_t* position, char* path) {
    return tolvanex_get_status(list, track, position, path);
}
static inline int play(int32_t list, int32_t track, int32_t position) {
    return tolvanex_play(list, track, position);
}
static inline int stop(void) { return tolvanex_stop(); }
static inline int play_file(const char* path, int32_t position) {
    return tolvanex_play_file(path, position);
}
static inline int rand_disk(int32_t value) { return tolvanex_rand_disk(value); }
static inline int rand_all(int32_t value) { return tolvanex_rand_all(value); }
static inline int rand_off(void) { return tolvanex_rand_off(); }
static inline const char* get_revision(void) { return tolvanex_get_revision(); }
static inline int mode_0(void) { return tolvanex_mode_0(); }
static inline int mode_1(void) { return tolvanex_mode_1(); }
static inline int mode_2(void) { return tolvanex_mode_2(); }
static inline int mode_3(void) { return tolvanex_mode_3(); }
static inline int32_t value_query_52(void) { return tolvanex_value_query_52(); }
static inline const char* text_query_4(int32_t value1, int32_t value2) {
    return tolvanex_text_query_4(value1, value2);
}
static inline int command_13(void) { return tolvanex_command_13(); }
static inline const char* text_query_15(int32_t value1, int32_t value2) {
    return tolvanex_text_query_15(value1, value2);
}
static inline int command_26(void) { return tolvanex_command_26(); }
static inline int command_27(void) { return tolvanex_command_27(); }
static inline int command_28(void) { return tolvanex_command_28(); }
static inline int32_t value_query_31(void) { return tolvanex_value_query_31(); }
static inline int command_42(void) { return tolvanex_command_42(); }
static inline int command_43(void) { return tolvanex_command_43(); }
static inline int command_49(void) { return tolvanex_command_49(); }
static inline int command_50(int32_t value1, int32_t value2) {
    return tolvanex_command_50(value1, value2);
}
static inline int command_51(int32_t value) { return tolvanex_command_51(value); }
static inline int command_53(void) { return tolvanex_command_53(); }
static inline const char* text_query_54(int32_t value1, int32_t value2) {
    return tolvanex_text_query_54(value1, value2);
}
static inline const char* text_query_55(int32_t value1, int32_t value2) {
    return tolvanex_text_query_55(value1, value2);
}
static inline int command_56(void) { return tolvanex_command_56(); }
static inline int command_58(void) { return tolvanex_command_58(); }
static inline int32_t value_query_59(void) { return tolvanex_value_query_59(); }
static inline int command_60(int32_t value) { return tolvanex_command_60(value); }
static inline const char* path_text(int32_t value) { return tolvanex_path_text(value); }
static inline const char* artist_text(int32_t value) { return tolvanex_artist_text(value); }
static inline const char* title_text(int32_t value) { return tolvanex_title_text(value); }
static inline const char* album_text(int32_t value) { return tolvanex_album_text(value); }
static inline const char* toc_text(int32_t value) { return tolvanex_toc_text(value); }
static inline const char* genre_text(int32_t value) { return tolvanex_genre_text(value); }
static inline int32_t value_query_67(int32_t value) { return tolvanex_value_query_67(value); }
static inline int command_68(int32_t value1, int32_t value2) {
    return tolvanex_command_68(value1, value2);
}
static inline int32_t value_query_69(const char* string) { return tolvanex_value_query_69(string); }
static inline int command_71(void) { return tolvanex_command_71(); }
static inline int command_72(const char* string) { return tolvanex_command_72(string); }
static inline int command_73(int32_t value) { return tolvanex_command_73(value); }
static inline int command_74(int32_t value) { return tolvanex_command_74(value); }
static inline int command_75(void) { return tolvanex_command_75(); }
static inline int32_t value_query_76(int32_t value1, const char* string, int32_t value2) {
    return tolvanex_value_query_76(value1, string, value2);
}
static inline int command_77(int32_t value) { return tolvanex_command_77(value); }
static inline int32_t value_query_78(int32_t value, const char* string1, const char* string2) {
    return tolvanex_value_query_78(value, string1, string2);
}
static inline int32_t value_query_79(const char* string1, const char* string2) {
    return tolvanex_value_query_79(string1, string2);
}
static inline int command_81(void) { return tolvanex_command_81(); }
static inline int command_82(void) { return tolvanex_command_82(); }
static inline int command_84(int32_t value) { return tolvanex_command_84(value); }
static inline int32_t value_query_85(int32_t value) { return tolvanex_value_query_85(value); }
static inline char* blank_reserved_characters(char* text) {
    return tolvanex_blank_reserved_characters(text);
}
static inline int notification_on(void) { return tolvanex_notification_on(); }
static inline int notification_off(void) { return tolvanex_notification_off(); }
static inline int notification_read_status(int32_t* list, int32_t* track, int32_t* position,
                                           char* path) {
    return tolvanex_notification_read_status(list, track, position, path);
}
static inline int command_17(int32_t value) { return tolvanex_command_17(value); }
static inline int command_80(void) { return tolvanex_command_80(); }
static inline int pair_query_48(int32_t* first, int32_t* second) {
    return tolvanex_pair_query_48(first, second);
}
static inline int32_t third_query_18(int32_t value1, int32_t value2, const char* string) {
    return tolvanex_third_query_18(value1, value2, string);
}
static inline int third_command_83(int32_t value) { return tolvanex_third_command_83(value); }
static inline int third_post_19(const char* string) { return tolvanex_third_post_19(string); }
static inline int third_post_57(const char* string) { return tolvanex_third_post_57(string); }
static inline int32_t third_receive(int32_t* first, int32_t* second) {
    return tolvanex_third_receive(first, second);
}
static inline int fourth_open(int32_t tag) { return tolvanex_fourth_open(tag); }
static inline int fourth_send(int32_t value, const void* data, int32_t count) {
    return tolvanex_fourth_send(value, data, count);
}
static inline int fourth_receive(int32_t* value, void* buffer, int32_t* count) {
    return tolvanex_fourth_receive(value, buffer, count);
}
#endif

#ifdef __cplusplus
}
#endif

#endif

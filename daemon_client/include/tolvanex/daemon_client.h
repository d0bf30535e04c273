/*
 * Client library for the player daemon.
 *
 * The one header a program includes to talk to the daemon. Requests travel as
 * DaemonMessage records (daemon_message.h) over up to four process-wide
 * connections ("channels"): control, notification, third and fourth.
 *
 * Contract shared by every request:
 * - closed: the channel is not open; the operation returns its closed value
 *   at once and nothing is sent;
 * - success: a reply arrived with status DAEMON_STATUS_OK;
 * - failure status / failed receive: the operation returns its failure value.
 * Nothing is ever thrown, printed or allocated. Text results live in a 512-byte
 * buffer owned by each operation (valid until that operation succeeds again);
 * callers never free or write them. "no text" is a null pointer.
 *
 * Single-threaded: call from one thread only.
 */
#ifndef TOLVANEX_DAEMON_CLIENT_H
#define TOLVANEX_DAEMON_CLIENT_H

#include <stdbool.h>
#include <stdint.h>

#include "tolvanex/daemon_message.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Channels and exchange ---------------------------------------------- */

#define CLIENT_OPEN_NOTIFICATION 1u       /* also open the notification channel */
#define CLIENT_OPEN_NOTIFICATION_EXTRA 4u /* with it, send request 70 on it */

/* New connected stream socket to the daemon's socket, or -1. */
int open_channel(void);
/* Request 32 carrying getpid() + 1000 on `fd`; the reply is read, not examined. */
void register_channel(int fd);
/* Opens and registers the control channel, and with CLIENT_OPEN_NOTIFICATION the
 * notification channel (requests 12, 32, and with CLIENT_OPEN_NOTIFICATION_EXTRA 70).
 * 1 on success or when the control channel is already open; 0 when a connection failed. */
int client_open(unsigned int flags);
/* Closes the control channel (if open). Always 1. */
int client_close(void);
/* Descriptors of the other channels, or -1 while closed. */
int notification_channel_fd(void);
int third_channel_fd(void);
int fourth_channel_fd(void);
/* Sends the whole record on `fd` and reads one whole reply into it.
 * false: the reply did not arrive whole (a failed receive). */
bool exchange_message(int fd, DaemonMessage* message);
/* Request `code` with `value` in param1 on the control channel.
 * 1 status 100; 0 otherwise; -1 closed. */
int simple_request(int code, int value);

/* ---- Requests the serial bridge uses ------------------------------------- */
/* Columns: request code; success / failure status / failed receive / closed. */

int32_t get_list_count(void);                          /* 1: param1 / -1 / -1 / -1 */
int32_t get_track_count(int32_t list);                 /* 2: param2 whatever the status / -1 / -1 */
const char* get_list_text(int32_t list);               /* 3: text / no text / no text / no text */
const char* text_query_5(int32_t list, int32_t track); /* 5: text / "" / "" / "" */
const char* text_query_6(int32_t list, int32_t track); /* 6: text / no text ... */
const char* text_query_7(int32_t list, int32_t track); /* 7: text / no text ... */
const char* text_query_14(int32_t list, int32_t track); /* 14: text / no text ... */
int32_t value_query_16(int32_t list, int32_t track);    /* 16: param3 / 0 / 0 / 0 */
/* 8: the playing state. Any pointer may be null; `track` is read too (-100 is sent
 * in param2 when it is -100 or lower). `path` holds DAEMON_TEXT_SIZE bytes.
 * 0 stopped (state 2) or failure status (list, track, position set to 0);
 * 1 any other state; -1 closed, reply code not 8, or failed receive (which also
 * closes the control channel). On -1 nothing is written. A reply naming no list
 * (param1 <= 0) gives list = track = -1 and fills `path`. */
int get_status(int32_t* list, int32_t* track, int32_t* position, char* path);
/* 9: 1 when the reply's param2 >= 0, 2 when negative / 0 / 0 / -1 */
int play(int32_t list, int32_t track, int32_t position);
int stop(void);                                    /* 10: 1 / 0 / 0 / -1 */
int play_file(const char* path, int32_t position); /* 11: 1 / 0 / 0 / -1 */
int rand_disk(int32_t value);                      /* 23: simple_request */
int rand_all(int32_t value);                       /* 24: simple_request */
int rand_off(void);                                /* 25: simple_request, 0 */
const char* get_revision(void);                    /* 35: text / no text ... */
int mode_0(void);                                  /* 44: simple_request, 0 */
int mode_1(void);                                  /* 45: simple_request, 0 */
int mode_2(void);                                  /* 46: simple_request, 0 */
int mode_3(void);                                  /* 47: simple_request, 0 */
int32_t value_query_52(void);                      /* 52: param0 / 0 / 0 / -1 */

/* ---- Further requests on the control channel ----------------------------- */
/* Columns: request code: the request fields the arguments fill, in order;
 * success / otherwise (failure status or failed receive) / closed.
 * "text": the operation's own result buffer. A quoted fallback is a constant of
 * the library, never the result buffer: do not write to it. */

/* 4: param1, param2; text / null / null */
const char* text_query_4(int32_t value1, int32_t value2);
int command_13(void); /* 13: none; 1 / 0 / -1 */
/* 15: param1, param2; text / null / null */
const char* text_query_15(int32_t value1, int32_t value2);
int command_26(void);                           /* 26: simple_request, 0 */
int command_27(void);                           /* 27: simple_request, 0 */
int command_28(void);                           /* 28: simple_request, 0 */
int32_t value_query_31(void);                   /* 31: none; param0 / 0 / -1 */
int command_42(void);                           /* 42: simple_request, 0 */
int command_43(void);                           /* 43: simple_request, 0 */
int command_49(void);                           /* 49: simple_request, 0 */
int command_50(int32_t value1, int32_t value2); /* 50: param1, param2; 1 / 0 / -1 */
int command_51(int32_t value);                  /* 51: simple_request, value */
int command_53(void);                           /* 53: simple_request, 0 */
/* 54: param1, param2; text / null / null */
const char* text_query_54(int32_t value1, int32_t value2);
/* 55: param1, param2; text / null / null */
const char* text_query_55(int32_t value1, int32_t value2);
int command_56(void);                           /* 56: none; 1 / 0 / -1 */
int command_58(void);                           /* 58: none; 1 / 0 / -1 */
int32_t value_query_59(void);                   /* 59: none; param1 / -1 / -1 */
int command_60(int32_t value);                  /* 60: param2; 1 / 0 / -1 */
const char* path_text(int32_t value);           /* 61: param2; text / "/dev/null" / null */
const char* artist_text(int32_t value);         /* 62: param2; text / "Unknown Artist" / null */
const char* title_text(int32_t value);          /* 63: param2; text / "Unknown Title" / null */
const char* album_text(int32_t value);          /* 64: param2; text / "Unknown Album" / null */
const char* toc_text(int32_t value);            /* 65: param2; text / "No TOC" / null */
const char* genre_text(int32_t value);          /* 66: param2; text / "Unknown Genre" / null */
int32_t value_query_67(int32_t value);          /* 67: param2; param2 / 0 / -1 */
int command_68(int32_t value1, int32_t value2); /* 68: param2, param3; 1 / 0 / -1 */
int32_t value_query_69(const char* string);     /* 69: text; param2 / 0 / -1 */
int command_71(void);                           /* 71: none; 1 / 0 / -1 */
int command_72(const char* string);             /* 72: text; 1 / 0 / 0 */
int command_73(int32_t value);                  /* 73: param2; 1 / 0 / 0 */
int command_74(int32_t value);                  /* 74: param2; 1 / 0 / 0 */
int command_75(void);                           /* 75: none; 1 / 0 / 0 */
/* 76: param2, text, param0; param2 / -1 / -1 */
int32_t value_query_76(int32_t value1, const char* string, int32_t value2);
int command_77(int32_t value); /* 77: param2; 1 / 0 / 0 */
/* 78: param2, then text = string1 ":" string2 cut to 511 bytes; param2 / 0 / -1 */
int32_t value_query_78(int32_t value, const char* string1, const char* string2);
/* 79: text = string1, a zero, string2 up to the field's end; param2 / 0 / -1 */
int32_t value_query_79(const char* string1, const char* string2);
int command_81(void);          /* 81: simple_request, 0; then always holds the caller 0.5 s */
int command_82(void);          /* 82: simple_request, 0 */
int command_84(int32_t value); /* 84: param2; 1 / 0 / 0 */
int32_t value_query_85(int32_t value); /* 85: param2; param2 / 0 / -1 */

/* Replaces each of " * / : < > ? \ | in `text` by a blank, in place; returns `text`.
 * Sends nothing. */
char* blank_reserved_characters(char* text);

/* ---- Notification and side channels -------------------------------------- */
/* Columns: channel, request code and fields; closed / otherwise. Receive-only
 * operations block without a time limit: wait for readability on the channel's
 * descriptor first where blocking is not wanted. */

int notification_on(void); /* notification, 12 param0 = 1, reply not examined; 0 / 1 */
/* notification, 12 param0 = 0, then discards what arrives until 0.5 s pass without
 * a record (a failed receive there closes the channel); 0 / 1 */
int notification_off(void);
/* notification, receives one pushed status report; -1 / -1 when lost (channel closed), code not
 * 8 or status not 100 (nothing written); else as get_status: 0 state 2, 1 other states. */
int notification_read_status(int32_t* list, int32_t* track, int32_t* position, char* path);
/* control, 17 param3; -1 / 1 status 100, else 0. Once command_80 has succeeded: sent
 * without waiting for a reply, 1. */
int command_17(int32_t value);
int command_80(void); /* control, 80; -1 / 1 status 100 (command_17 then waits no more), else 0 */
/* control, 48 param1 = *first, param2 = *second (neither may be null); -1 / 1 status 100
 * (both written back), 0 failure status (both set to 0), 0 reply code not 48 (untouched),
 * 0 failed receive (closes the control channel). */
int pair_query_48(int32_t* first, int32_t* second);
/* third, opened and registered on demand: 18 param1, param2, text; -1 cannot open /
 * reply param1 on status 100, else 0 */
int32_t third_query_18(int32_t value1, int32_t value2, const char* string);
int third_command_83(int32_t value);   /* third, on demand: 83 param2; -1 / 1 status 100, else 0 */
int third_post_19(const char* string); /* third, never opened here: 19 text, no reply; -1 / 1 */
int third_post_57(const char* string); /* third, never opened here: 57 text, no reply; -1 / 1 */
/* third, receives one record: first = param1, second = param2 (may be null); -1 / the
 * record's code, 0 when the channel is lost (then closed; third_channel_fd tells). */
int32_t third_receive(int32_t* first, int32_t* second);
/* fourth: opens it (when closed) and keeps `tag` for fourth_send, then 33 param0 = tag and
 * its registration; when open, only 33 (the tag kept stays). 0 cannot open / 1 */
int fourth_open(int32_t tag);
/* control, 34 status = the kept tag, param0 = value, param2 = count as given, text = the first
 * count bytes of data (at most 512, none when negative); -1 / 1 status 100, else 0 */
int fourth_send(int32_t value, const void* data, int32_t count);
/* fourth, receives one block: value = param0, buffer = all 512 text bytes, count = param2
 * (each may be null); -1 / 1, 0 when the channel is lost (then closed). */
int fourth_receive(int32_t* value, void* buffer, int32_t* count);

#ifdef __cplusplus
}
#endif

#endif

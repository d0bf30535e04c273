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

#ifdef __cplusplus
}
#endif

#endif

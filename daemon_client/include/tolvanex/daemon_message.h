// SPDX-License-Identifier: MIT
/*
 * The player daemon's wire record and request codes.
 *
 * Every request and every reply travels as one record of 536 bytes,
 * written and read whole, back to back on a local stream socket. Integers are
 * signed 32-bit, least significant byte first; the record is used as its own
 * in-memory image, which is exact on the little-endian targets we build for.
 */
#ifndef TOLVANEX_DAEMON_MESSAGE_H
#define TOLVANEX_DAEMON_MESSAGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What the library exports; everything else in a shared build stays inside it. */
#define TOLVANEX_API __attribute__((visibility("default")))

#define TOLVANEX_DAEMON_TEXT_SIZE 512    /* bytes of the text field */
#define TOLVANEX_DAEMON_MESSAGE_SIZE 536 /* bytes of one whole record */
#define TOLVANEX_DAEMON_STATUS_OK 100    /* a reply's status on success */

/* The struct keeps its tag DaemonMessage, the record's name in callers' code. */
typedef struct DaemonMessage {
    int32_t code;   /* request code; in a record from the daemon, that record's code */
    int32_t status; /* reply: TOLVANEX_DAEMON_STATUS_OK or a failure; request: 0 (request 34:
                       a tag) */
    int32_t param0;
    int32_t param1;
    int32_t param2;
    int32_t param3;
    char text[TOLVANEX_DAEMON_TEXT_SIZE]; /* NUL-ended text, or raw data for requests 34 and
                                             the fourth channel */
} tolvanex_daemon_message;

#ifdef __cplusplus
static_assert(sizeof(tolvanex_daemon_message) == TOLVANEX_DAEMON_MESSAGE_SIZE, "record size");
static_assert(offsetof(tolvanex_daemon_message, status) == 4, "status offset");
static_assert(offsetof(tolvanex_daemon_message, param0) == 8, "param0 offset");
static_assert(offsetof(tolvanex_daemon_message, param3) == 20, "param3 offset");
static_assert(offsetof(tolvanex_daemon_message, text) == 24, "text offset");
#else
_Static_assert(sizeof(tolvanex_daemon_message) == TOLVANEX_DAEMON_MESSAGE_SIZE, "record size");
_Static_assert(offsetof(tolvanex_daemon_message, text) == 24, "text offset");
#endif

/* Request codes, named after the operation that sends them: TOLVANEX_REQ_<NAME>,
 * and REQ_<NAME> beside it unless TOLVANEX_NO_SHORT_NAMES is defined. */
#define TOLVANEX_REQUEST_CODES(X) \
    X(GET_LIST_COUNT, 1)          \
    X(GET_TRACK_COUNT, 2)         \
    X(GET_LIST_TEXT, 3)           \
    X(TEXT_QUERY_4, 4)            \
    X(TEXT_QUERY_5, 5)            \
    X(TEXT_QUERY_6, 6)            \
    X(TEXT_QUERY_7, 7)            \
    X(GET_STATUS, 8)              \
    X(PLAY, 9)                    \
    X(STOP, 10)                   \
    X(PLAY_FILE, 11)              \
    X(NOTIFICATION, 12)           \
    X(COMMAND_13, 13)             \
    X(TEXT_QUERY_14, 14)          \
    X(TEXT_QUERY_15, 15)          \
    X(VALUE_QUERY_16, 16)         \
    X(COMMAND_17, 17)             \
    X(THIRD_QUERY_18, 18)         \
    X(THIRD_POST_19, 19)          \
    X(RAND_DISK, 23)              \
    X(RAND_ALL, 24)               \
    X(RAND_OFF, 25)               \
    X(COMMAND_26, 26)             \
    X(COMMAND_27, 27)             \
    X(COMMAND_28, 28)             \
    X(VALUE_QUERY_31, 31)         \
    X(REGISTER, 32)               \
    X(FOURTH_OPEN, 33)            \
    X(FOURTH_SEND, 34)            \
    X(GET_REVISION, 35)           \
    X(COMMAND_42, 42)             \
    X(COMMAND_43, 43)             \
    X(MODE_0, 44)                 \
    X(MODE_1, 45)                 \
    X(MODE_2, 46)                 \
    X(MODE_3, 47)                 \
    X(PAIR_QUERY_48, 48)          \
    X(COMMAND_49, 49)             \
    X(COMMAND_50, 50)             \
    X(COMMAND_51, 51)             \
    X(VALUE_QUERY_52, 52)         \
    X(COMMAND_53, 53)             \
    X(TEXT_QUERY_54, 54)          \
    X(TEXT_QUERY_55, 55)          \
    X(COMMAND_56, 56)             \
    X(THIRD_POST_57, 57)          \
    X(COMMAND_58, 58)             \
    X(VALUE_QUERY_59, 59)         \
    X(COMMAND_60, 60)             \
    X(PATH_TEXT, 61)              \
    X(ARTIST_TEXT, 62)            \
    X(TITLE_TEXT, 63)             \
    X(ALBUM_TEXT, 64)             \
    X(TOC_TEXT, 65)               \
    X(GENRE_TEXT, 66)             \
    X(VALUE_QUERY_67, 67)         \
    X(COMMAND_68, 68)             \
    X(VALUE_QUERY_69, 69)         \
    X(NOTIFICATION_EXTRA, 70)     \
    X(COMMAND_71, 71)             \
    X(COMMAND_72, 72)             \
    X(COMMAND_73, 73)             \
    X(COMMAND_74, 74)             \
    X(COMMAND_75, 75)             \
    X(VALUE_QUERY_76, 76)         \
    X(COMMAND_77, 77)             \
    X(VALUE_QUERY_78, 78)         \
    X(VALUE_QUERY_79, 79)         \
    X(COMMAND_80, 80)             \
    X(COMMAND_81, 81)             \
    X(COMMAND_82, 82)             \
    X(THIRD_COMMAND_83, 83)       \
    X(COMMAND_84, 84)             \
    X(VALUE_QUERY_85, 85)

#define TOLVANEX_REQUEST_CODE_(name, code) TOLVANEX_REQ_##name = (code),
enum tolvanex_request_code { TOLVANEX_REQUEST_CODES(TOLVANEX_REQUEST_CODE_) };
#undef TOLVANEX_REQUEST_CODE_
#ifndef TOLVANEX_NO_SHORT_NAMES
#define TOLVANEX_SHORT_REQUEST_CODE_(name, code) REQ_##name = (code),
enum DaemonRequestCode { TOLVANEX_REQUEST_CODES(TOLVANEX_SHORT_REQUEST_CODE_) };
#undef TOLVANEX_SHORT_REQUEST_CODE_
#endif

/*
 * The two text rules.
 * tolvanex_message_take_text: the record's text up to its first NUL, at most
 *   511 bytes, always NUL-terminated; `out` holds TOLVANEX_DAEMON_TEXT_SIZE bytes.
 * tolvanex_message_put_text: at most the first 511 bytes of `text` into the
 *   record's text field, NUL bytes behind it to the end of the field. A null
 *   `text` puts an empty text.
 */
TOLVANEX_API void tolvanex_message_take_text(const tolvanex_daemon_message* message, char* out);
TOLVANEX_API void tolvanex_message_put_text(tolvanex_daemon_message* message, const char* text);

/* The short names, unless the includer asks for the prefixed ones alone. */
#ifndef TOLVANEX_NO_SHORT_NAMES
#define DAEMON_TEXT_SIZE TOLVANEX_DAEMON_TEXT_SIZE
#define DAEMON_MESSAGE_SIZE TOLVANEX_DAEMON_MESSAGE_SIZE
#define DAEMON_STATUS_OK TOLVANEX_DAEMON_STATUS_OK
typedef struct DaemonMessage DaemonMessage;
static inline void message_take_text(const DaemonMessage* message, char* out) {
    tolvanex_message_take_text(message, out);
}
static inline void message_put_text(DaemonMessage* message, const char* text) {
    tolvanex_message_put_text(message, text);
}
#endif

#ifdef __cplusplus
}
#endif

#endif

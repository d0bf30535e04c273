/*
 * The player daemon's wire record and request codes.
 *
 * Every request and every reply travels as one DaemonMessage of 536 bytes,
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

#define DAEMON_TEXT_SIZE 512    /* bytes of the text field */
#define DAEMON_MESSAGE_SIZE 536 /* bytes of one whole record */
#define DAEMON_STATUS_OK 100    /* a reply's status on success */

typedef struct DaemonMessage {
    int32_t code;   /* request code; in a record from the daemon, that record's code */
    int32_t status; /* reply: DAEMON_STATUS_OK or a failure; request: 0 (request 34: a tag) */
    int32_t param0;
    int32_t param1;
    int32_t param2;
    int32_t param3;
    char text[DAEMON_TEXT_SIZE]; /* NUL-ended text, or raw data for requests 34 and the fourth
                                    channel */
} DaemonMessage;

#ifdef __cplusplus
static_assert(sizeof(DaemonMessage) == DAEMON_MESSAGE_SIZE, "record size");
static_assert(offsetof(DaemonMessage, status) == 4, "status offset");
static_assert(offsetof(DaemonMessage, param0) == 8, "param0 offset");
static_assert(offsetof(DaemonMessage, param3) == 20, "param3 offset");
static_assert(offsetof(DaemonMessage, text) == 24, "text offset");
#else
_Static_assert(sizeof(DaemonMessage) == DAEMON_MESSAGE_SIZE, "record size");
_Static_assert(offsetof(DaemonMessage, text) == 24, "text offset");
#endif

/* Request codes, named after the operation that sends them. */
enum DaemonRequestCode {
    REQ_GET_LIST_COUNT = 1,
    REQ_GET_TRACK_COUNT = 2,
    REQ_GET_LIST_TEXT = 3,
    REQ_TEXT_QUERY_4 = 4,
    REQ_TEXT_QUERY_5 = 5,
    REQ_TEXT_QUERY_6 = 6,
    REQ_TEXT_QUERY_7 = 7,
    REQ_GET_STATUS = 8,
    REQ_PLAY = 9,
    REQ_STOP = 10,
    REQ_PLAY_FILE = 11,
    REQ_NOTIFICATION = 12,
    REQ_COMMAND_13 = 13,
    REQ_TEXT_QUERY_14 = 14,
    REQ_TEXT_QUERY_15 = 15,
    REQ_VALUE_QUERY_16 = 16,
    REQ_COMMAND_17 = 17,
    REQ_THIRD_QUERY_18 = 18,
    REQ_THIRD_POST_19 = 19,
    REQ_RAND_DISK = 23,
    REQ_RAND_ALL = 24,
    REQ_RAND_OFF = 25,
    REQ_COMMAND_26 = 26,
    REQ_COMMAND_27 = 27,
    REQ_COMMAND_28 = 28,
    REQ_VALUE_QUERY_31 = 31,
    REQ_REGISTER = 32,
    REQ_FOURTH_OPEN = 33,
    REQ_FOURTH_SEND = 34,
    REQ_GET_REVISION = 35,
    REQ_COMMAND_42 = 42,
    REQ_COMMAND_43 = 43,
    REQ_MODE_0 = 44,
    REQ_MODE_1 = 45,
    REQ_MODE_2 = 46,
    REQ_MODE_3 = 47,
    REQ_PAIR_QUERY_48 = 48,
    REQ_COMMAND_49 = 49,
    REQ_COMMAND_50 = 50,
    REQ_COMMAND_51 = 51,
    REQ_VALUE_QUERY_52 = 52,
    REQ_COMMAND_53 = 53,
    REQ_TEXT_QUERY_54 = 54,
    REQ_TEXT_QUERY_55 = 55,
    REQ_COMMAND_56 = 56,
    REQ_THIRD_POST_57 = 57,
    REQ_COMMAND_58 = 58,
    REQ_VALUE_QUERY_59 = 59,
    REQ_COMMAND_60 = 60,
    REQ_PATH_TEXT = 61,
    REQ_ARTIST_TEXT = 62,
    REQ_TITLE_TEXT = 63,
    REQ_ALBUM_TEXT = 64,
    REQ_TOC_TEXT = 65,
    REQ_GENRE_TEXT = 66,
    REQ_VALUE_QUERY_67 = 67,
    REQ_COMMAND_68 = 68,
    REQ_VALUE_QUERY_69 = 69,
    REQ_NOTIFICATION_EXTRA = 70,
    REQ_COMMAND_71 = 71,
    REQ_COMMAND_72 = 72,
    REQ_COMMAND_73 = 73,
    REQ_COMMAND_74 = 74,
    REQ_COMMAND_75 = 75,
    REQ_VALUE_QUERY_76 = 76,
    REQ_COMMAND_77 = 77,
    REQ_VALUE_QUERY_78 = 78,
    REQ_VALUE_QUERY_79 = 79,
    REQ_COMMAND_80 = 80,
    REQ_COMMAND_81 = 81,
    REQ_COMMAND_82 = 82,
    REQ_THIRD_COMMAND_83 = 83,
    REQ_COMMAND_84 = 84,
    REQ_VALUE_QUERY_85 = 85
};

/*
 * The two text rules.
 * message_take_text: the record's text up to its first NUL, at most 511 bytes,
 *   always NUL-terminated; `out` holds DAEMON_TEXT_SIZE bytes.
 * message_put_text: at most the first 511 bytes of `text` into the record's
 *   text field, NUL bytes behind it to the end of the field. A null `text`
 *   puts an empty text.
 */
void message_take_text(const DaemonMessage* message, char* out);
void message_put_text(DaemonMessage* message, const char* text);

#ifdef __cplusplus
}
#endif

#endif

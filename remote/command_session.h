/* SPDX-License-Identifier: MIT */
/*
 * One command at a time over the TOLVANEX serial line, kept in step with the
 * bridge: sends a command, waits for its reply, and when the line brings
 * something else (the banner of a bridge that started again, a reply no
 * command asked for, a damaged frame, nothing in time) drains the line until
 * it is quiet and sends the command again. So whatever happens, at most the
 * command it happened to is out of step, and every later reply answers its
 * own command.
 *
 * It sits on the reply decoder (reply_decoder.h), which it owns inside its
 * state; the decoder stays usable alone. Plain C99 (also C++), no heap, no
 * I/O of its own: the caller gives two callbacks, to send bytes and to take
 * the next received byte within a time.
 *
 * The rule, for each command:
 *   1. Bytes already waiting before the command (something arrived that no
 *      command asked for) are drained first.
 *   2. The command is sent with a CR. A command without a reply ends here.
 *   3. Each reply that comes is judged:
 *      - the banner (its whole text): the bridge started again and answers
 *        the lines queued on the line after it, so drain, then resend;
 *      - the connection error: the bridge is ending; drain, and give up;
 *      - a text of the shape the command is answered with: the reply;
 *      - any other text (for example "Invalid command" for a damaged line),
 *        a damaged frame, or silence for reply_ms: drain, then resend.
 *   4. A drain reads until the line has been quiet for quiet_ms, then
 *      forgets any half frame.
 * Each command is sent at most 1 + resends times. Only commands with a reply
 * are ever sent again, and they only ask: sending one twice changes nothing.
 */
#ifndef TOLVANEX_COMMAND_SESSION_H
#define TOLVANEX_COMMAND_SESSION_H

#include <stddef.h>
#include <stdint.h>

#include "reply_decoder.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a command is answered with. */
enum command_shape {
    SHAPE_NONE,    /* PLAY, PLAYFILE, STOP, RANDOFF, RANDALL, RANDDISK, MODE: nothing */
    SHAPE_COUNT,   /* NUMLIST, NUMTRACK: a decimal number, maybe negative */
    SHAPE_NAME,    /* PLST, GETREV: any text but the bridge's own three */
    SHAPE_DETAILS, /* TRACKINFO: five fields split by four '|' or more */
    SHAPE_STATUS,  /* STATUS: 'S', 'P' or 'F', a blank, then the volume */
    SHAPE_INVALID  /* a line that names no command: "Invalid command" */
};

/* How a command ended. */
enum command_result {
    COMMAND_REPLIED,         /* its reply is in the buffer */
    COMMAND_SENT,            /* a command without a reply, sent */
    COMMAND_TOO_LONG,        /* its reply did not fit: the first bytes are kept */
    COMMAND_NO_REPLY,        /* no reply of its shape came, however often it was sent */
    COMMAND_CONNECTION_ERROR /* the bridge cannot reach the player and is ending */
};

/* What happened on the way, or-ed together in command_session_events(). */
enum command_event {
    EVENT_BANNER = 1,   /* the bridge's banner came: it had started again */
    EVENT_TIMEOUT = 2,  /* nothing whole came within reply_ms */
    EVENT_UNASKED = 4,  /* a whole reply that cannot answer the command */
    EVENT_DAMAGED = 8,  /* framing 1: a frame with a bad checksum, or bytes that were no frame */
    EVENT_DRAINED = 16, /* the line was drained */
    EVENT_RESENT = 32   /* the command was sent again */
};

/* A wait for a reply, and a drain, each read at most this many bytes: two of
 * the longest frames. So they end in a time the line's speed bounds, even on
 * a line that never falls quiet. */
#define COMMAND_SESSION_BYTE_LIMIT 8202u

/* The line, as the caller gives it: two callbacks and the times the rule
 * waits. The caller keeps it for the session's life (a constant will do). */
struct command_session_line {
    void (*send)(void* context, const char* bytes, size_t count);
    /* The next received byte, or -1 when none came within wait_ms. */
    int (*receive)(void* context, uint16_t wait_ms);
    void* context;
    uint16_t reply_ms; /* the longest silence before a reply, and inside one */
    uint16_t quiet_ms; /* a line quiet this long holds no reply in flight */
    uint8_t resends;   /* how often a command is sent again at most */
};

/* The caller owns it; its fields are private. */
struct command_session {
    struct reply_decoder decoder;
    const struct command_session_line* line;
    const char* reply;
    size_t length;
    uint16_t budget; /* bytes the current wait may still read */
    uint8_t framing;
    uint8_t events;
};

/* Starts a session in framing 0 or 1 whose replies are kept in
 * buffer[0 .. capacity). The line and the buffer must outlive it. */
void command_session_init(struct command_session* session, const struct command_session_line* line,
                          int framing, char* buffer, size_t capacity);

/* Sends `command` (no line end: the session adds CR), expecting `shape`, and
 * follows the rule above. */
enum command_result command_session_ask(struct command_session* session, const char* command,
                                        enum command_shape shape);

/* After COMMAND_REPLIED or COMMAND_TOO_LONG: the reply's bytes in the buffer,
 * without the blank that framing 1 adds to a 10- or 13-byte text. */
size_t command_session_length(const struct command_session* session);

/* The command_event bits of the last command. */
uint8_t command_session_events(const struct command_session* session);

/* Drains the line (rule step 4): at boot, or whenever the caller likes. */
void command_session_drain(struct command_session* session);

#ifdef __cplusplus
}
#endif

#endif

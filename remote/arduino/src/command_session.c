/* SPDX-License-Identifier: MIT */
#include "command_session.h"

#include "line_texts.h"

/* The bridge's own texts stay in flash on an AVR, where constants are
 * otherwise copied to RAM. */
#if defined(__AVR__)
#include <avr/pgmspace.h>
#define IN_FLASH PROGMEM
#define flash_char(p) ((char)pgm_read_byte(p))
#else
#define IN_FLASH
#define flash_char(p) (*(p))
#endif

/* The bridge's own texts, one after the other. */
static const char own_texts[] IN_FLASH =
    TOLVANEX_BANNER "\0" TOLVANEX_CONNECTION_ERROR "\0" TOLVANEX_INVALID_COMMAND;

/* In the order of own_texts. */
enum own_text { OWN_NONE, OWN_BANNER, OWN_CONNECTION_ERROR, OWN_INVALID };

/* Which of the bridge's own texts the reply just decoded is, whole. Framing 0
 * ends the connection error at the CR LF inside it. */
static uint8_t own_text(const struct command_session* session) {
    const size_t length = reply_decoder_length(&session->decoder);
    const char* text = own_texts;
    uint8_t which;
    for (which = OWN_BANNER; which <= OWN_INVALID; ++which) {
        size_t i = 0;
        char next;
        while ((next = flash_char(text + i)) != '\0' && i < length && next == session->reply[i])
            ++i;
        if (i == length && (next == '\0' || (next == '\r' && session->framing == 0))) return which;
        while (flash_char(text++) != '\0') {
        }
    }
    return OWN_NONE;
}

static uint8_t is_digit(char c) { return (uint8_t)(c >= '0' && c <= '9'); }

/* Whether a reply can answer a command of `shape`: what tells the shapes
 * apart, not every byte. */
static uint8_t fits(uint8_t shape, const char* reply, size_t length, uint8_t own) {
    size_t bars = 0, at;
    if (shape == SHAPE_NAME || shape == SHAPE_INVALID)
        return (shape == SHAPE_INVALID) == (own == OWN_INVALID);
    if (shape == SHAPE_COUNT) /* "-1", "12" */
        return length != 0 && (is_digit(reply[0]) || reply[0] == '-') &&
               is_digit(reply[length - 1]);
    if (shape == SHAPE_STATUS) /* "S 50 0 0 0", "P ...", "F ..." */
        return length > 2 && reply[1] == ' ' &&
               (reply[0] == 'S' || reply[0] == 'P' || reply[0] == 'F');
    for (at = 0; at < length; ++at) bars += reply[at] == '|';
    return bars >= 4; /* five fields */
}

static void note(struct command_session* session, int event) {
    session->events = (uint8_t)(session->events | event);
}

/* Feeds received bytes until one ends a whole reply (its verdict; a banner is
 * noted), or until the line is silent for `gap` ms or `budget` bytes have
 * been read (REPLY_PENDING). */
static enum reply_verdict next_reply(struct command_session* session, uint16_t gap) {
    const struct command_session_line* line = session->line;
    while (session->budget != 0) {
        const int byte = line->receive(line->context, gap);
        enum reply_verdict verdict;
        if (byte < 0) break;
        --session->budget;
        verdict = reply_decoder_feed(&session->decoder, (uint8_t)byte);
        if (verdict == REPLY_LOST_SYNC) {
            note(session, EVENT_DAMAGED);
        } else if (verdict != REPLY_PENDING) {
            if (verdict == REPLY_TEXT && own_text(session) == OWN_BANNER)
                note(session, EVENT_BANNER);
            return verdict;
        }
    }
    return REPLY_PENDING;
}

void command_session_drain(struct command_session* session) {
    note(session, EVENT_DRAINED);
    session->budget = COMMAND_SESSION_BYTE_LIMIT;
    while (next_reply(session, session->line->quiet_ms) != REPLY_PENDING) {
    }
    reply_decoder_reset(&session->decoder);
}

/* What came for the command just sent; COMMAND_NO_REPLY: nothing that
 * answers it. */
static enum command_result await_reply(struct command_session* session, uint8_t shape) {
    enum reply_verdict verdict;
    size_t length;
    uint8_t own;
    session->budget = COMMAND_SESSION_BYTE_LIMIT;
    verdict = next_reply(session, session->line->reply_ms);
    if (verdict == REPLY_PENDING || verdict == REPLY_BAD_CHECKSUM) {
        note(session, verdict == REPLY_PENDING ? EVENT_TIMEOUT : EVENT_DAMAGED);
        return COMMAND_NO_REPLY;
    }
    length = session->length = reply_decoder_length(&session->decoder);
    if (verdict == REPLY_TOO_LONG) return COMMAND_TOO_LONG;
    own = own_text(session);
    if (own == OWN_CONNECTION_ERROR) return COMMAND_CONNECTION_ERROR;
    if (own == OWN_BANNER) return COMMAND_NO_REPLY;
    /* Framing 1 adds a blank to a text of 10 or 13 bytes. */
    if (session->framing == 1 && (length == 11 || length == 14) &&
        session->reply[length - 1] == ' ')
        session->length = --length;
    if (fits(shape, session->reply, length, own)) return COMMAND_REPLIED;
    note(session, EVENT_UNASKED);
    return COMMAND_NO_REPLY;
}

static void send_line(const struct command_session_line* line, const char* command) {
    size_t length = 0;
    while (command[length]) ++length;
    line->send(line->context, command, length);
    line->send(line->context, "\r", 1);
}

void command_session_init(struct command_session* session, const struct command_session_line* line,
                          int framing, char* buffer, size_t capacity) {
    session->line = line;
    session->reply = buffer;
    session->length = 0;
    session->framing = (uint8_t)(framing == 0 ? 0 : 1);
    session->events = 0;
    reply_decoder_init(&session->decoder, session->framing, buffer, capacity);
}

enum command_result command_session_ask(struct command_session* session, const char* command,
                                        enum command_shape shape) {
    const struct command_session_line* line = session->line;
    const int waiting = line->receive(line->context, 0);
    uint8_t resends = 0;
    session->events = 0;
    session->length = 0;
    if (waiting >= 0) { /* asked by no one */
        reply_decoder_feed(&session->decoder, (uint8_t)waiting);
        command_session_drain(session);
    }
    for (;;) {
        enum command_result result;
        send_line(line, command);
        if (shape == SHAPE_NONE) return COMMAND_SENT;
        result = await_reply(session, (uint8_t)shape);
        if (result == COMMAND_REPLIED || result == COMMAND_TOO_LONG) return result;
        session->length = 0;
        command_session_drain(session);
        if (result == COMMAND_CONNECTION_ERROR || resends++ == line->resends) return result;
        note(session, EVENT_RESENT);
    }
}

size_t command_session_length(const struct command_session* session) { return session->length; }

uint8_t command_session_events(const struct command_session* session) { return session->events; }

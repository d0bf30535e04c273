/* SPDX-License-Identifier: MIT */
#include "reply_decoder.h"

enum { CR = 13, LF = 10 };

/* The code is smallest (8-bit AVR, -Os) with these few functions kept out of
 * line and the length check inlined into its loops: the compiler's own
 * choice spills registers. */
#if defined(__GNUC__)
#define OUT_OF_LINE __attribute__((noinline))
#define IN_LINE __attribute__((always_inline)) inline
#else
#define OUT_OF_LINE
#define IN_LINE inline
#endif

/* What the bytes held follow (held_follows). After a CR LF or at the start,
 * the first byte held may start a frame; only after a CR LF can that LF also
 * be a frame's low length byte (a length of 266 whose LF was taken for the
 * end of a line). */
enum held_follows { FOLLOWS_OTHER_BYTES, FOLLOWS_LINE_END, FOLLOWS_START };

/* Framing 0 uses the first two states, framing 1 the other two. */
enum decoder_state {
    LINE_START,
    LINE,
    LOOKING,  /* the bytes since the last reply wait for a CR LF */
    BY_LENGTH /* a reply too long to be held, read by its length */
};

static OUT_OF_LINE void keep(struct reply_decoder* decoder, uint8_t byte) {
    if (decoder->length < decoder->capacity) {
        decoder->buffer[decoder->length++] = (char)byte;
    } else {
        decoder->overflow = 1;
    }
}

static enum reply_verdict feed_line(struct reply_decoder* decoder, uint8_t byte, uint8_t after_cr) {
    if (decoder->state == LINE_START) {
        decoder->length = 0;
        decoder->overflow = 0;
        decoder->state = LINE;
    }
    if (after_cr) {
        if (byte == LF) {
            decoder->state = LINE_START;
            return decoder->overflow ? REPLY_TOO_LONG : REPLY_TEXT;
        }
        keep(decoder, CR);
    }
    if (byte != CR) keep(decoder, byte);
    return REPLY_PENDING;
}

/* Framing 1. While looking, the buffer holds the bytes since the last reply
 * (held of them); at each CR LF they are searched for a frame ending there. */

static int is_line_byte(uint8_t byte) { return byte == LF || byte == CR; }

/* The bridge pads texts of 10 and 13 bytes, so those lengths never come; nor
 * any with a high byte of LF or CR (2560 bytes and more: its longest reply,
 * TRACKINFO, is five fields of at most 511), which a framing 0 line such as
 * "3" CR LF would read as. */
static IN_LINE int sendable_length(size_t length) {
    const uint8_t high = (uint8_t)(length >> 8);
    return high < 16 && !is_line_byte(high) && (high || !is_line_byte((uint8_t)length));
}

/* Whether a frame starting at held byte `at` may still be coming: its length
 * is one the bridge sends, and no more than its text and `slack` bytes have
 * come after its length bytes. With only its low byte come: it may, with slack. */
static uint8_t may_start(const struct reply_decoder* decoder, size_t at, uint8_t slack) {
    const char* held = decoder->buffer + at;
    size_t length;
    if (at + 1 >= decoder->held) return slack;
    length = (size_t)((uint8_t)held[1] << 8 | (uint8_t)held[0]);
    return sendable_length(length) && decoder->held - at - 2 <= length + slack;
}

/* buffer[from .. from + count) to the front. */
static OUT_OF_LINE void to_front(struct reply_decoder* decoder, size_t from, size_t count) {
    size_t i;
    for (i = 0; i < count; ++i) decoder->buffer[i] = decoder->buffer[from + i];
}

/* Drops the held bytes before the first from `at` on that may start a frame
 * (with `slack`); returns how many it dropped. A CR LF just before the bytes
 * kept is a line end. */
static size_t drop_to_start(struct reply_decoder* decoder, size_t at, uint8_t slack) {
    const char* held = decoder->buffer;
    while (at < decoder->held && !may_start(decoder, at, slack)) ++at;
    if (at == 0) return 0;
    decoder->held_follows = at >= 2 && held[at - 2] == CR && held[at - 1] == LF
                                ? FOLLOWS_LINE_END
                                : FOLLOWS_OTHER_BYTES;
    to_front(decoder, at, decoder->held - at);
    decoder->held -= at;
    return at;
}

static void start_looking(struct reply_decoder* decoder, enum held_follows follows) {
    decoder->state = LOOKING;
    decoder->held = 0;
    decoder->held_follows = (uint8_t)follows;
}

static enum reply_verdict reply(struct reply_decoder* decoder, enum reply_verdict verdict,
                                size_t length) {
    decoder->length = length;
    start_looking(decoder, FOLLOWS_LINE_END);
    return verdict;
}

static enum reply_verdict by_length(struct reply_decoder* decoder, uint8_t byte, uint8_t at_crlf);

/* A frame too long to be held whole is read by its length, but only one that
 * starts right after a CR LF (or at boot) and holds none before its end: the
 * held bytes are read again that way. */
static int read_by_length(struct reply_decoder* decoder) {
    const char* held = decoder->buffer;
    size_t i;
    if (decoder->held_follows == FOLLOWS_OTHER_BYTES || !may_start(decoder, 0, 1)) return 0;
    for (i = 1; i < decoder->held; ++i) {
        if (held[i - 1] == CR && held[i] == LF) return 0;
    }
    decoder->state = BY_LENGTH;
    decoder->received = 0;
    decoder->sum = 0;
    for (i = 0; i < decoder->held; ++i) (void)by_length(decoder, (uint8_t)held[i], 0);
    return 1;
}

static enum reply_verdict hold(struct reply_decoder* decoder, uint8_t byte, uint8_t at_crlf) {
    if (decoder->held == decoder->capacity) {
        if (read_by_length(decoder)) return by_length(decoder, byte, at_crlf);
        if (decoder->held == 0) return REPLY_PENDING; /* no room at all */
        (void)drop_to_start(decoder, 1, 1);
    }
    decoder->buffer[decoder->held++] = (char)byte;
    return REPLY_PENDING;
}

static OUT_OF_LINE enum reply_verdict broken(struct reply_decoder* decoder, uint8_t byte) {
    start_looking(decoder, FOLLOWS_OTHER_BYTES);
    return hold(decoder, byte, 0);
}

/* Byte `at` of the frame: 0 and 1 the length, then the text, the checksum,
 * CR and LF. A CR LF before its end is a lost frame; a byte that breaks it
 * otherwise may start one. */
static enum reply_verdict by_length(struct reply_decoder* decoder, uint8_t byte, uint8_t at_crlf) {
    const size_t at = decoder->received++, length = decoder->expected;
    enum reply_verdict verdict = REPLY_LOST_SYNC;
    size_t kept = 0;
    uint8_t sound = !at_crlf;
    if (at == 0) {
        decoder->expected = byte;
    } else if (at == 1) {
        decoder->expected = (uint16_t)(length | (unsigned)byte << 8);
        sound = (uint8_t)sendable_length(decoder->expected);
    } else {
        const size_t text = at - 2; /* from the text's first byte on */
        if (text < length) {
            decoder->sum = (uint8_t)(decoder->sum + byte);
            if (text < decoder->capacity) decoder->buffer[text] = (char)byte;
        } else if (text == length) {
            decoder->checksum = byte;
            sound = 1; /* a checksum of LF cannot match: the trailer breaks it */
        } else if (text == length + 1) {
            sound = byte == CR;
        } else {
            kept = length > decoder->capacity ? decoder->capacity : length;
            verdict = decoder->checksum != reply_decoder_checksum_of_sum(decoder->sum)
                          ? REPLY_BAD_CHECKSUM
                      : length > decoder->capacity ? REPLY_TOO_LONG
                                                   : REPLY_TEXT;
            sound = 0;
        }
    }
    if (sound) return REPLY_PENDING;
    if (at_crlf) return reply(decoder, verdict, kept);
    return broken(decoder, byte);
}

/* At the LF of a CR LF, the frames that end here (the CR just held), in one
 * scan back from the shortest, each text summed as it grows. Ranked: the
 * frame begun after the last reply, whole; the shortest other whole one (so a
 * frame right after garbage wins over garbage and frame read as one); the one
 * begun after the last reply with a bad checksum; none (REPLY_PENDING). After
 * a line end its LF may be a low length byte (a lost LF before a length of
 * 266): a text may start at held byte 1. */
static OUT_OF_LINE enum reply_verdict frame_ending_here(struct reply_decoder* decoder) {
    const char* held = decoder->buffer;
    const size_t checksum = decoder->held - 2;
    const size_t first_text = decoder->held_follows == FOLLOWS_LINE_END ? 1 : 2;
    size_t text = checksum, found = 0;
    uint8_t sum = 0, best = 0;
    if (decoder->held < 3) return REPLY_PENDING;
    for (; text >= first_text; --text) {
        const size_t length = checksum - text;
        if (((text > 1 ? (uint8_t)held[text - 2] : (uint8_t)LF) | (size_t)(uint8_t)held[text - 1]
                                                                      << 8) == length &&
            sendable_length(length)) {
            const uint8_t rank =
                (uint8_t)(((uint8_t)held[checksum] == reply_decoder_checksum_of_sum(sum)) * 2 +
                          (text == 2));
            if (rank > best) {
                best = rank;
                found = text;
            }
        }
        sum = (uint8_t)(sum + (uint8_t)held[text - 1]);
    }
    if (best == 0) return REPLY_PENDING;
    to_front(decoder, found, checksum - found);
    return reply(decoder, best == 1 ? REPLY_BAD_CHECKSUM : REPLY_TEXT, checksum - found);
}

static enum reply_verdict feed_frame(struct reply_decoder* decoder, uint8_t byte,
                                     uint8_t after_cr) {
    const uint8_t crlf = after_cr && byte == LF;
    enum reply_verdict verdict;
    if (decoder->state != LOOKING) return by_length(decoder, byte, crlf);
    if (crlf) {
        verdict = frame_ending_here(decoder);
        if (verdict != REPLY_PENDING) return verdict;
    }
    verdict = hold(decoder, byte, crlf);
    if (!crlf || verdict != REPLY_PENDING || decoder->state != LOOKING) return verdict;
    if (drop_to_start(decoder, 0, 0) == 0 && decoder->held) return verdict;
    if (decoder->held == 0) decoder->held_follows = FOLLOWS_LINE_END;
    decoder->length = 0;
    return REPLY_LOST_SYNC;
}

void reply_decoder_init(struct reply_decoder* decoder, int framing, char* buffer, size_t capacity) {
    decoder->buffer = buffer;
    decoder->capacity = buffer ? capacity : 0;
    decoder->framing = framing == 0 ? 0 : 1;
    reply_decoder_reset(decoder);
}

void reply_decoder_reset(struct reply_decoder* decoder) {
    decoder->length = 0;
    decoder->overflow = 0;
    decoder->previous_cr = 0;
    decoder->state = LINE_START;
    if (decoder->framing != 0) start_looking(decoder, FOLLOWS_START);
}

enum reply_verdict reply_decoder_feed(struct reply_decoder* decoder, uint8_t byte) {
    const uint8_t after_cr = decoder->previous_cr;
    decoder->previous_cr = byte == CR;
    /* The framing picks the states; testing them is the smaller code. */
    return decoder->state == LINE_START || decoder->state == LINE
               ? feed_line(decoder, byte, after_cr)
               : feed_frame(decoder, byte, after_cr);
}

size_t reply_decoder_feed_bytes(struct reply_decoder* decoder, const uint8_t* bytes, size_t count,
                                enum reply_verdict* verdict) {
    size_t left = count;
    enum reply_verdict got = REPLY_PENDING;
    for (; got == REPLY_PENDING && left != 0; --left) got = reply_decoder_feed(decoder, *bytes++);
    *verdict = got;
    return count - left;
}

size_t reply_decoder_length(const struct reply_decoder* decoder) { return decoder->length; }

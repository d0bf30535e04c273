#include "reply_decoder.h"

enum { CR = 13, LF = 10 };

enum decoder_state {
    LINE_START, /* framing 0 */
    LINE,
    LOOKING,  /* framing 1: the bytes since the last reply wait for a CR LF */
    BY_LENGTH /* framing 1: a reply too long to be held, read by its length */
};

static void keep(struct reply_decoder* decoder, uint8_t byte) {
    if (decoder->length < decoder->capacity) {
        decoder->buffer[decoder->length++] = (char)byte;
    } else {
        decoder->overflow = 1;
    }
}

static enum reply_verdict feed_line(struct reply_decoder* decoder, uint8_t byte) {
    if (decoder->state == LINE_START) {
        decoder->length = 0;
        decoder->overflow = 0;
        decoder->previous_cr = 0;
        decoder->state = LINE;
    }
    if (decoder->previous_cr) {
        if (byte == LF) {
            decoder->state = LINE_START;
            return decoder->overflow ? REPLY_TOO_LONG : REPLY_TEXT;
        }
        keep(decoder, CR);
    }
    decoder->previous_cr = byte == CR;
    if (!decoder->previous_cr) keep(decoder, byte);
    return REPLY_PENDING;
}

/* Framing 1. While looking, the buffer holds the bytes since the last reply
 * (held of them); at each CR LF they are searched for a frame ending there. */

static uint8_t checksum_of_sum(uint8_t sum) {
    return (sum == LF || sum == CR) ? (uint8_t)(sum + 1u) : sum;
}

/* The bridge pads texts of 10 and 13 bytes, so those lengths never come; nor
 * any with a high byte of LF or CR (2560 bytes and more: its longest reply,
 * TRACKINFO, is five fields of at most 511), which a framing 0 line such as
 * "3" CR LF would read as. */
static int sendable_length(size_t length) {
    const size_t high = length >> 8;
    return length <= REPLY_DECODER_MAX_TEXT && length != LF && length != CR && high != LF &&
           high != CR;
}

/* The length announced from held byte `at` on; at -1 the LF that ended the
 * last reply is taken as the low byte (a lost LF before a length of 266). */
static size_t length_at(const struct reply_decoder* decoder, ptrdiff_t at) {
    const uint8_t* held = (const uint8_t*)decoder->buffer;
    return (at < 0 ? (size_t)LF : held[at]) | (size_t)held[at + 1] << 8;
}

/* Whether a frame starting at held byte `at` may still be coming: its length
 * is one the bridge sends, and no more than its text and `slack` bytes have
 * come after its length bytes. With only its low byte come: it may, with slack. */
static int may_start(const struct reply_decoder* decoder, size_t at, size_t slack) {
    if (at + 1 >= decoder->held) return slack && at < decoder->held;
    const size_t length = length_at(decoder, (ptrdiff_t)at);
    return sendable_length(length) && decoder->held - at - 2 <= length + slack;
}

static void start_looking(struct reply_decoder* decoder, uint8_t after_line_end) {
    decoder->state = LOOKING;
    decoder->held = 0;
    decoder->after_line_end = after_line_end;
}

/* Drops the held bytes up to the next one that may start a frame. slack 0:
 * at the LF of a CR LF, just held. */
static void drop_to_next_start(struct reply_decoder* decoder, size_t slack) {
    const char* held = decoder->buffer;
    size_t at = 1, i;
    while (at < decoder->held && !may_start(decoder, at, slack)) ++at;
    decoder->after_line_end =
        at >= decoder->held ? !slack : at >= 2 && held[at - 2] == CR && held[at - 1] == LF;
    for (i = 0; at + i < decoder->held; ++i) decoder->buffer[i] = held[at + i];
    decoder->held = i;
}

static int holds_line_end(const struct reply_decoder* decoder) {
    size_t i;
    for (i = 1; i < decoder->held; ++i) {
        if (decoder->buffer[i - 1] == CR && decoder->buffer[i] == LF) return 1;
    }
    return 0;
}

static enum reply_verdict reply(struct reply_decoder* decoder, enum reply_verdict verdict,
                                size_t length) {
    decoder->length = length;
    start_looking(decoder, 1);
    return verdict;
}

static enum reply_verdict by_length(struct reply_decoder* decoder, uint8_t byte, uint8_t after_cr);

/* A frame too long to be held whole is read by its length, but only one that
 * starts right after a CR LF and holds none before its end: the held bytes
 * are read again that way. */
static int read_by_length(struct reply_decoder* decoder) {
    size_t i;
    if (!decoder->after_line_end || (decoder->held && !may_start(decoder, 0, 1)) ||
        holds_line_end(decoder)) {
        return 0;
    }
    decoder->state = BY_LENGTH;
    decoder->received = 0;
    decoder->sum = 0;
    for (i = 0; i < decoder->held; ++i) (void)by_length(decoder, (uint8_t)decoder->buffer[i], 0);
    return 1;
}

static enum reply_verdict hold(struct reply_decoder* decoder, uint8_t byte, uint8_t after_cr) {
    while (decoder->held == decoder->capacity) {
        if (read_by_length(decoder)) return by_length(decoder, byte, after_cr);
        if (decoder->held == 0) return REPLY_PENDING; /* no room at all */
        drop_to_next_start(decoder, 1);
    }
    decoder->buffer[decoder->held++] = (char)byte;
    return REPLY_PENDING;
}

/* A frame read by its length broke at this byte: at a CR LF that is a lost
 * frame; else the byte may start one. */
static enum reply_verdict broken(struct reply_decoder* decoder, uint8_t byte, uint8_t after_cr) {
    if (after_cr && byte == LF) return reply(decoder, REPLY_LOST_SYNC, 0);
    start_looking(decoder, 0);
    return hold(decoder, byte, after_cr);
}

/* Byte `at` of the frame: 0 and 1 the length, then the text, the checksum,
 * CR and LF. */
static enum reply_verdict by_length(struct reply_decoder* decoder, uint8_t byte, uint8_t after_cr) {
    const size_t at = decoder->received++;
    const size_t text = at - 2, length = decoder->expected;
    if (at == 0) {
        decoder->expected = byte;
    } else if (at == 1) {
        decoder->expected = (uint16_t)(length | (unsigned)byte << 8);
        if (!sendable_length(decoder->expected)) return broken(decoder, byte, after_cr);
    } else if (text < length) {
        if (after_cr && byte == LF) return broken(decoder, byte, after_cr);
        decoder->sum = (uint8_t)(decoder->sum + byte);
        if (text < decoder->capacity) decoder->buffer[text] = (char)byte;
    } else if (text == length) {
        decoder->checksum = byte;
    } else if (byte != (text == length + 1 ? CR : LF)) {
        return broken(decoder, byte, after_cr);
    } else if (text == length + 2) {
        return reply(decoder,
                     decoder->checksum != checksum_of_sum(decoder->sum) ? REPLY_BAD_CHECKSUM
                     : length > decoder->capacity                       ? REPLY_TOO_LONG
                                                                        : REPLY_TEXT,
                     length > decoder->capacity ? decoder->capacity : length);
    }
    return REPLY_PENDING;
}

/* Whether a frame from held byte `at` ends with the CR just held: its length
 * announces the bytes before its checksum, and with `summed` the checksum
 * matches. */
static int frame_ends_here(const struct reply_decoder* decoder, ptrdiff_t at, int summed) {
    const uint8_t* held = (const uint8_t*)decoder->buffer;
    const size_t length = (size_t)((ptrdiff_t)decoder->held - 4 - at);
    uint8_t sum = 0;
    size_t i;
    if (length_at(decoder, at) != length || !sendable_length(length)) return 0;
    for (i = 0; i < length && summed; ++i) sum = (uint8_t)(sum + held[(size_t)(at + 2) + i]);
    return !summed || held[decoder->held - 2] == checksum_of_sum(sum);
}

/* The frame from held byte `at` ended at this CR LF: its text to the front. */
static enum reply_verdict found(struct reply_decoder* decoder, ptrdiff_t at,
                                enum reply_verdict verdict) {
    const size_t length = (size_t)((ptrdiff_t)decoder->held - 4 - at);
    size_t i;
    for (i = 0; i < length; ++i) decoder->buffer[i] = decoder->buffer[(size_t)(at + 2) + i];
    return reply(decoder, verdict, length);
}

/* At the LF of a CR LF: the frame begun after the last reply, if it ends here
 * whole; else the shortest one that does (so a frame right after garbage wins
 * over garbage and frame read as one); else the frame begun after the last
 * reply, if its length ends it here, with its bad checksum; else none
 * (REPLY_PENDING). */
static enum reply_verdict line_end(struct reply_decoder* decoder) {
    const ptrdiff_t last = (ptrdiff_t)decoder->held - 4;
    ptrdiff_t at;
    if (last >= 0 && frame_ends_here(decoder, 0, 1)) return found(decoder, 0, REPLY_TEXT);
    for (at = last; at >= (decoder->after_line_end ? -1 : 1); --at) {
        if (at != 0 && frame_ends_here(decoder, at, 1)) return found(decoder, at, REPLY_TEXT);
    }
    if (last >= 0 && frame_ends_here(decoder, 0, 0)) return found(decoder, 0, REPLY_BAD_CHECKSUM);
    return REPLY_PENDING;
}

static enum reply_verdict feed_frame(struct reply_decoder* decoder, uint8_t byte) {
    const uint8_t after_cr = decoder->previous_cr;
    enum reply_verdict verdict;
    decoder->previous_cr = byte == CR;
    if (decoder->state != LOOKING) return by_length(decoder, byte, after_cr);
    if (!after_cr || byte != LF) return hold(decoder, byte, after_cr);
    verdict = line_end(decoder);
    if (verdict != REPLY_PENDING) return verdict;
    verdict = hold(decoder, byte, after_cr);
    if (verdict != REPLY_PENDING || decoder->state != LOOKING || may_start(decoder, 0, 0)) {
        return verdict;
    }
    drop_to_next_start(decoder, 0);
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
    if (decoder->framing != 0) start_looking(decoder, 1);
}

enum reply_verdict reply_decoder_feed(struct reply_decoder* decoder, uint8_t byte) {
    return decoder->framing == 0 ? feed_line(decoder, byte) : feed_frame(decoder, byte);
}

size_t reply_decoder_feed_bytes(struct reply_decoder* decoder, const uint8_t* bytes, size_t count,
                                enum reply_verdict* verdict) {
    size_t taken = 0;
    *verdict = REPLY_PENDING;
    while (taken < count && *verdict == REPLY_PENDING) {
        *verdict = reply_decoder_feed(decoder, bytes[taken++]);
    }
    return taken;
}

size_t reply_decoder_length(const struct reply_decoder* decoder) { return decoder->length; }

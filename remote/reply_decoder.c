#include "reply_decoder.h"

enum { CR = 13, LF = 10 };

enum decoder_state {
    LINE_START, /* framing 0 */
    LINE,
    LENGTH_LOW, /* framing 1 */
    LENGTH_HIGH,
    TEXT,
    CHECKSUM,
    TRAILER_CR,
    TRAILER_LF,
    HUNT /* lost: skipping to the next CR LF */
};

static void start_reply(struct reply_decoder* decoder) {
    decoder->length = 0;
    decoder->received = 0;
    decoder->sum = 0;
    decoder->overflow = 0;
    decoder->pending_cr = 0;
}

static void keep(struct reply_decoder* decoder, uint8_t byte) {
    if (decoder->length < decoder->capacity) {
        decoder->buffer[decoder->length++] = (char)byte;
    } else {
        decoder->overflow = 1;
    }
}

static uint8_t checksum_of_sum(uint8_t sum) {
    return (sum == LF || sum == CR) ? (uint8_t)(sum + 1u) : sum;
}

/* The bridge pads texts of 10 and 13 bytes, so those lengths never come. */
static int sendable_length(uint16_t length) {
    return length <= REPLY_DECODER_MAX_TEXT && length != LF && length != CR;
}

static enum reply_verdict feed_line(struct reply_decoder* decoder, uint8_t byte) {
    if (decoder->state == LINE_START) {
        start_reply(decoder);
        decoder->state = LINE;
    }
    if (decoder->pending_cr) {
        if (byte == LF) {
            decoder->state = LINE_START;
            return decoder->overflow ? REPLY_TOO_LONG : REPLY_TEXT;
        }
        keep(decoder, CR);
    }
    decoder->pending_cr = byte == CR;
    if (!decoder->pending_cr) keep(decoder, byte);
    return REPLY_PENDING;
}

/* The byte that broke the frame may itself end a CR LF: then the next byte
 * starts a frame. */
static enum reply_verdict lose_sync(struct reply_decoder* decoder, uint8_t byte, uint8_t after_cr) {
    decoder->length = 0;
    decoder->state = (after_cr && byte == LF) ? LENGTH_LOW : HUNT;
    return REPLY_LOST_SYNC;
}

static enum reply_verdict frame_verdict(struct reply_decoder* decoder) {
    decoder->state = LENGTH_LOW;
    if (decoder->checksum != checksum_of_sum(decoder->sum)) return REPLY_BAD_CHECKSUM;
    return decoder->overflow ? REPLY_TOO_LONG : REPLY_TEXT;
}

static enum reply_verdict feed_frame(struct reply_decoder* decoder, uint8_t byte) {
    const uint8_t after_cr = decoder->previous_cr;
    decoder->previous_cr = byte == CR;
    switch (decoder->state) {
        case LENGTH_LOW:
            start_reply(decoder);
            decoder->expected = byte;
            decoder->state = LENGTH_HIGH;
            break;
        case LENGTH_HIGH:
            decoder->expected = (uint16_t)(decoder->expected | (unsigned)byte << 8);
            if (!sendable_length(decoder->expected)) return lose_sync(decoder, byte, after_cr);
            decoder->state = decoder->expected == 0 ? CHECKSUM : TEXT;
            break;
        case TEXT:
            decoder->sum = (uint8_t)(decoder->sum + byte);
            keep(decoder, byte);
            if (++decoder->received == decoder->expected) decoder->state = CHECKSUM;
            break;
        case CHECKSUM:
            decoder->checksum = byte;
            decoder->state = TRAILER_CR;
            break;
        case TRAILER_CR:
            if (byte != CR) return lose_sync(decoder, byte, after_cr);
            decoder->state = TRAILER_LF;
            break;
        case TRAILER_LF:
            if (byte != LF) return lose_sync(decoder, byte, after_cr);
            return frame_verdict(decoder);
        default: /* HUNT */
            if (after_cr && byte == LF) decoder->state = LENGTH_LOW;
            break;
    }
    return REPLY_PENDING;
}

void reply_decoder_init(struct reply_decoder* decoder, int framing, char* buffer, size_t capacity) {
    decoder->buffer = buffer;
    decoder->capacity = buffer ? capacity : 0;
    decoder->expected = 0;
    decoder->checksum = 0;
    decoder->framing = framing == 0 ? 0 : 1;
    decoder->state = framing == 0 ? LINE_START : LENGTH_LOW;
    decoder->previous_cr = 0;
    start_reply(decoder);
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

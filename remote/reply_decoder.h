/*
 * Reply decoder for the remote device: the bytes the TOLVANEX bridge sends on
 * the serial line in, whole reply texts out.
 *
 * Feed it every received byte, one at a time (or a block at a time, which
 * stops at the end of each reply). Most bytes give REPLY_PENDING;
 * the byte that ends a reply gives its verdict, and the reply text is then in
 * the buffer the caller gave (not NUL-terminated), reply_decoder_length()
 * bytes of it, until the next byte is fed. Whatever the line carries, the
 * decoder never writes past that buffer and finds the next frame by itself.
 *
 * Framing 0: a reply is the bytes up to CR LF. A CR or LF on its own is part
 * of the text. So "ERROR Couldn't connect to zuzov", which the bridge sends
 * with a CR LF of its own inside, arrives as that reply followed by an empty
 * one.
 *
 * Framing 1: two length bytes (least significant first), the text, a checksum
 * byte, CR LF. The text is taken by its length, so a text holding CR LF is one
 * reply. The checksum is the sum of the text's bytes modulo 256, a sum of 10
 * or 13 sent as 11 or 14. A text of exactly 10 or 13 bytes is sent with a
 * blank added, and it comes out with that blank, as sent. The bridge never
 * sends a length above 4095, nor 10 or 13: such a length, or a frame not ended
 * by CR LF, means the decoder has lost the frame boundary (REPLY_LOST_SYNC).
 * It then skips to the next CR LF and reads a new frame from the byte after
 * it; it is back in step at the latest after the first whole frame whose
 * length bytes and text hold no CR LF.
 *
 * Plain C99 (also C++) with no heap, no I/O and no global state; it needs
 * only <stddef.h> and <stdint.h>.
 */
#ifndef TOLVANEX_REPLY_DECODER_H
#define TOLVANEX_REPLY_DECODER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The longest reply text the bridge sends. */
#define REPLY_DECODER_MAX_TEXT 4095u

enum reply_verdict {
    REPLY_PENDING,      /* no reply ends with this byte */
    REPLY_TEXT,         /* a whole reply, checksum sound in framing 1 */
    REPLY_BAD_CHECKSUM, /* framing 1: a whole frame whose checksum does not match its text */
    REPLY_TOO_LONG,     /* a whole reply longer than the buffer: its first bytes are kept */
    REPLY_LOST_SYNC     /* framing 1: not a frame; bytes are skipped up to the next CR LF */
};

/* The decoder's state: the caller owns it; its fields are private. */
struct reply_decoder {
    char* buffer;
    size_t capacity;
    size_t length;     /* text bytes kept in the buffer */
    uint16_t expected; /* framing 1: the text length the frame announces */
    uint16_t received; /* framing 1: text bytes read so far */
    uint8_t framing;
    uint8_t state;
    uint8_t sum;
    uint8_t checksum;
    uint8_t overflow;    /* the text did not fit */
    uint8_t pending_cr;  /* framing 0: a CR that may start the line end */
    uint8_t previous_cr; /* framing 1: the byte before this one was CR */
};

/* Starts a decoder for framing 0 or 1 (any other value is taken as 1) that
 * keeps reply texts in buffer[0 .. capacity). capacity may be 0. */
void reply_decoder_init(struct reply_decoder* decoder, int framing, char* buffer, size_t capacity);

/* Takes the next received byte; the verdict when it ends a reply. */
enum reply_verdict reply_decoder_feed(struct reply_decoder* decoder, uint8_t byte);

/* Feeds bytes[0 .. count) up to and including the first byte that ends a
 * reply; returns how many bytes were taken and sets *verdict to that byte's
 * verdict (REPLY_PENDING when all were taken without one). */
size_t reply_decoder_feed_bytes(struct reply_decoder* decoder, const uint8_t* bytes, size_t count,
                                enum reply_verdict* verdict);

/* After a verdict: the text bytes now in the buffer (at most its capacity;
 * 0 after REPLY_LOST_SYNC). */
size_t reply_decoder_length(const struct reply_decoder* decoder);

#ifdef __cplusplus
}
#endif

#endif

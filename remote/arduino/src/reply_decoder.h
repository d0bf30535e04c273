/* SPDX-License-Identifier: MIT */
/*
 * Reply decoder for the remote device: the bytes the TOLVANEX bridge sends on
 * the serial line in, whole reply texts out.
 *
 * Feed it every received byte, one at a time (or a block at a time, which
 * stops at the end of each reply). Most bytes give REPLY_PENDING; a verdict
 * comes only at the LF of a CR LF, and the reply text is then in the buffer
 * the caller gave (not NUL-terminated), reply_decoder_length() bytes of it,
 * until the next byte is fed. Whatever the line carries, the decoder never
 * writes past that buffer and finds the next frame by itself.
 *
 * Framing 0: a reply is the bytes up to CR LF. A CR or LF on its own is part
 * of the text. So "ERROR Couldn't connect to zuzov", which the bridge sends
 * with a CR LF of its own inside, arrives as that reply followed by an empty
 * one.
 *
 * Framing 1: two length bytes (least significant first), the text, a checksum
 * byte, CR LF. The checksum is the sum of the text's bytes modulo 256, a sum
 * of 10 or 13 sent as 11 or 14. A text of exactly 10 or 13 bytes is sent with
 * a blank added, and it comes out with that blank, as sent. The bridge never
 * sends a length above 4095, nor 10 or 13.
 *
 * A length is trusted only once a CR LF confirms it: the decoder keeps the
 * bytes since the last reply in the buffer, and at each CR LF looks for a
 * frame ending there whose length, text and checksum agree, starting at any
 * of those bytes. So one damaged, lost or extra byte costs only the frame it
 * falls in, and after any garbage the next whole frame comes out, as long as
 * the garbage since the last reply and that frame fit in the buffer together.
 * A text holding CR LF (the connection error) is one reply. Lengths above
 * 4095, of exactly 10 or 13, or with a high byte of LF or CR (2560-2815 and
 * 3328-3583; the bridge's longest reply is 2059 bytes) are garbage. A frame whose text is
 * longer than the buffer's capacity - 4 cannot be held whole: it is read by
 * its length, but only if it starts right after a CR LF and holds none
 * inside; a CR LF in it ends it as REPLY_LOST_SYNC.
 *
 * The verdict at a CR LF, first that applies:
 *   1. a frame ends here whose length, text and checksum agree (the one begun
 *      right after the last reply, else the shortest): REPLY_TEXT, or
 *      REPLY_TOO_LONG when its text is longer than the buffer;
 *   2. the frame begun after the last reply ends here by its length, but its
 *      checksum does not match: REPLY_BAD_CHECKSUM, also when it is too long
 *      for the buffer;
 *   3. no frame begun since the last reply can still be going on (none whose
 *      text this CR LF could be part of): REPLY_LOST_SYNC;
 *   4. else REPLY_PENDING: a CR LF inside a text.
 * A framing 0 line fed to a framing 1 decoder gives REPLY_LOST_SYNC at its
 * end: a LOST_SYNC for every reply means the framings differ.
 *
 * After a timeout, or at boot, call reply_decoder_reset: what came before is
 * forgotten, and the next byte is read as the start of a frame.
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
    REPLY_LOST_SYNC     /* framing 1: bytes that are not a frame ended at this CR LF */
};

/* The decoder's state: the caller owns it; its fields are private. */
struct reply_decoder {
    char* buffer;
    size_t capacity;
    size_t length;     /* the reply's text bytes; framing 0: kept so far */
    size_t held;       /* framing 1: bytes since the last reply kept in the buffer */
    uint16_t expected; /* framing 1, read by length: the text length announced */
    uint16_t received; /* framing 1, read by length: text bytes read so far */
    uint8_t framing;
    uint8_t state;
    uint8_t sum;
    uint8_t checksum;
    uint8_t overflow;     /* framing 0: the text did not fit */
    uint8_t previous_cr;  /* the byte before this one was CR */
    uint8_t held_follows; /* framing 1: what came before the bytes held: other bytes, a CR LF,
                             or nothing (the start) */
};

/* A value cut to a byte, cast as each language wants it. */
#ifdef __cplusplus
#define REPLY_DECODER_BYTE(value) static_cast<uint8_t>(value)
#else
#define REPLY_DECODER_BYTE(value) ((uint8_t)(value))
#endif

/* The framing 1 checksum byte of a text whose bytes add up to `sum` (modulo
 * 256): the sum, with 10 and 13 (LF and CR) sent as 11 and 14. */
static inline uint8_t reply_decoder_checksum_of_sum(uint8_t sum) {
    return REPLY_DECODER_BYTE(sum + (sum == 10 || sum == 13));
}

/* The framing 1 checksum byte of text[0 .. length). */
static inline uint8_t reply_decoder_checksum(const uint8_t* text, size_t length) {
    uint8_t sum = 0;
    size_t i;
    for (i = 0; i < length; ++i) sum = REPLY_DECODER_BYTE(sum + text[i]);
    return reply_decoder_checksum_of_sum(sum);
}

/* Starts a decoder for framing 0 or 1 (any other value is taken as 1) that
 * keeps reply texts in buffer[0 .. capacity). capacity may be 0. */
void reply_decoder_init(struct reply_decoder* decoder, int framing, char* buffer, size_t capacity);

/* Forgets every byte fed so far (after a timeout, or at boot): the decoder
 * reads as if just started, with its framing and buffer. */
void reply_decoder_reset(struct reply_decoder* decoder);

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

/* SPDX-License-Identifier: MIT */
/*
 * A small remote on an ATmega328P at 16 MHz: sends a scripted session on
 * UART0 (9600 8N1, each command ended by CR), decodes each reply with the
 * reply decoder, and reports what it decoded through GPIOR0, one line per
 * command: "T text" for a reply (bytes other than printable ASCII as '.'), "B" for a bad checksum,
 * "L text" for a reply too long for its buffer, "-" for none within the timeout. Then it stops.
 *
 * One command at a time: it sends the next only once the line has been quiet
 * for a while after a reply, so that a reply the line split in two is not
 * taken for the next command's. After a timeout it resets the decoder, as the
 * guide says; built with RESET_AFTER_TIMEOUT 0 it does not, to show that in
 * framing 1 the decoder finds the next reply by itself.
 */
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>

#include "reply_decoder.h"

#ifndef FRAMING
#define FRAMING 1
#endif
#ifndef ROUNDS
#define ROUNDS 1
#endif
#ifndef RESET_AFTER_TIMEOUT
#define RESET_AFTER_TIMEOUT 1
#endif

enum {
    TICKS_PER_MS = 16, /* timer 1 at 16 MHz / 1024 */
    REPLY_TIMEOUT_MS = 250,
    QUIET_MS = 5
};

static const char* const script[] = {"NUMLIST",    "PLST 1",     "PLST 2", "PLST 3",
                                     "NUMTRACK 1", "NUMTRACK 2", "STATUS", "PLST 4"};

static char reply[128];
static struct reply_decoder decoder;

static void send(uint8_t byte) {
    while (!(UCSR0A & (1 << UDRE0))) {
    }
    UDR0 = byte;
}

/* Bytes a report line cannot hold show as '.'. */
static void report(const char* text, size_t length) {
    for (; length--; ++text) GPIOR0 = (*text >= ' ' && *text <= '~') ? (uint8_t)*text : '.';
}

/* The next verdict other than REPLY_PENDING and REPLY_LOST_SYNC, or 0 once
 * the line has been quiet for `ms`. */
static enum reply_verdict next_verdict(uint16_t ms) {
    TCNT1 = 0;
    while (TCNT1 < (uint16_t)(ms * TICKS_PER_MS)) {
        if (UCSR0A & (1 << RXC0)) {
            const enum reply_verdict verdict = reply_decoder_feed(&decoder, UDR0);
            if (verdict != REPLY_PENDING && verdict != REPLY_LOST_SYNC) return verdict;
            TCNT1 = 0;
        }
    }
    return REPLY_PENDING;
}

static void report_verdict(enum reply_verdict verdict) {
    static const char letters[] = {'-', 'T', 'B', 'L', '?'};
    report(&letters[verdict], 1);
    if (verdict == REPLY_TEXT || verdict == REPLY_TOO_LONG) {
        report(" ", 1);
        report(reply, reply_decoder_length(&decoder));
    }
    GPIOR0 = '\n';
}

static void ask(const char* command) {
    while (*command) send((uint8_t)*command++);
    send('\r');
    const enum reply_verdict verdict = next_verdict(REPLY_TIMEOUT_MS);
    if (verdict == REPLY_PENDING && RESET_AFTER_TIMEOUT) reply_decoder_reset(&decoder);
    report_verdict(verdict);
    /* Whatever else this reply brought is not the next one's. */
    while (next_verdict(QUIET_MS) != REPLY_PENDING) {
    }
}

int main(void) {
    uint8_t round, step;
    UBRR0 = 103; /* 9600 bit/s at 16 MHz */
    UCSR0B = (1 << RXEN0) | (1 << TXEN0);
    UCSR0C = (1 << UCSZ01) | (1 << UCSZ00); /* 8N1 */
    TCCR1B = (1 << CS12) | (1 << CS10);
    reply_decoder_init(&decoder, FRAMING, reply, sizeof reply);
    report_verdict(next_verdict(REPLY_TIMEOUT_MS)); /* the banner */
    for (round = 0; round < ROUNDS; ++round) {
        for (step = 0; step < sizeof script / sizeof script[0]; ++step) ask(script[step]);
    }
    report("end", 3);
    GPIOR0 = '\n';
    cli();
    sleep_enable();
    sleep_cpu();
    return 0;
}

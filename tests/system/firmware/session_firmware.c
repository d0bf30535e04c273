/* SPDX-License-Identifier: MIT */
/*
 * A remote on an ATmega328P at 16 MHz that asks through the session helper:
 * a scripted session on UART0 (9600 8N1), ROUNDS times, and one report line
 * per command through GPIOR0, as SmallRemote prints it on its console:
 * "COMMAND: reply [events]", the reply's bytes other than printable ASCII as
 * '.', or "(no reply)", "(sent, no reply expected)", "(the bridge cannot
 * reach the player)". Then it stops.
 *
 * The simulation stands still while the bridge works, so a reply starts at
 * once; the quiet gap is a few byte times.
 */
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>

#include "command_session.h"

#ifndef FRAMING
#define FRAMING 1
#endif
#ifndef ROUNDS
#define ROUNDS 1
#endif

enum { TICKS_PER_MS = 16 }; /* timer 1 at 16 MHz / 1024 (15.6 ticks a ms) */

struct ask {
    const char* command;
    enum command_shape shape;
};

static const struct ask script[] = {
    {"NUMLIST", SHAPE_COUNT},       {"PLST 1", SHAPE_NAME},    {"PLST 2", SHAPE_NAME},
    {"STOP", SHAPE_NONE},           {"PLST 3", SHAPE_NAME},    {"NUMTRACK 1", SHAPE_COUNT},
    {"TRACKINFO 1 1", SHAPE_DETAILS}, {"STATUS", SHAPE_STATUS}, {"GETREV", SHAPE_NAME},
    {"NUMTRACK 2", SHAPE_COUNT},
};

static char reply[256];
static struct command_session session;

static void send_bytes(void* context, const char* bytes, size_t count) {
    (void)context;
    while (count--) {
        while (!(UCSR0A & (1 << UDRE0))) {
        }
        UDR0 = (uint8_t)*bytes++;
    }
}

static int receive_byte(void* context, uint16_t wait_ms) {
    (void)context;
    TCNT1 = 0;
    do {
        if (UCSR0A & (1 << RXC0)) return UDR0;
    } while (TCNT1 < (uint16_t)(wait_ms * TICKS_PER_MS));
    return -1;
}

static const struct command_session_line line = {send_bytes, receive_byte, 0, 250, 5, 2};

static void report(const char* text) {
    while (*text) GPIOR0 = (uint8_t)*text++;
}

/* Bytes a report line cannot hold show as '.'. */
static void report_bytes(const char* text, size_t length) {
    for (; length--; ++text) GPIOR0 = (*text >= ' ' && *text <= '~') ? (uint8_t)*text : '.';
}

static void report_events(uint8_t events) {
    static const char* const names[] = {"banner",  "timeout", "unasked reply",
                                        "damaged", "drained", "resent"};
    uint8_t bit, first = 1;
    for (bit = 0; bit < 6; ++bit) {
        if (!(events & (1u << bit))) continue;
        report(first ? " [" : ", ");
        report(names[bit]);
        first = 0;
    }
    if (!first) report("]");
}

static void ask(const struct ask* asked) {
    const enum command_result result = command_session_ask(&session, asked->command, asked->shape);
    report(asked->command);
    report(": ");
    if (result == COMMAND_REPLIED || result == COMMAND_TOO_LONG) {
        report_bytes(reply, command_session_length(&session));
        if (result == COMMAND_TOO_LONG) report("... (too long)");
    } else if (result == COMMAND_SENT) {
        report("(sent, no reply expected)");
    } else if (result == COMMAND_CONNECTION_ERROR) {
        report("(the bridge cannot reach the player)");
    } else {
        report("(no reply)");
    }
    report_events(command_session_events(&session));
    GPIOR0 = '\n';
}

int main(void) {
    uint8_t round, step;
    UBRR0 = 103; /* 9600 bit/s at 16 MHz */
    UCSR0B = (1 << RXEN0) | (1 << TXEN0);
    UCSR0C = (1 << UCSZ01) | (1 << UCSZ00); /* 8N1 */
    TCCR1B = (1 << CS12) | (1 << CS10);
    command_session_init(&session, &line, FRAMING, reply, sizeof reply);
    for (round = 0; round < ROUNDS; ++round) {
        for (step = 0; step < sizeof script / sizeof script[0]; ++step) ask(&script[step]);
    }
    report("end\n");
    cli();
    sleep_enable();
    sleep_cpu();
    return 0;
}

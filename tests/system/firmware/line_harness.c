/* SPDX-License-Identifier: MIT */
/*
 * Runs AVR firmware under simavr with its UART0 wired to a program on a
 * pseudo-terminal (the bridge): what the firmware sends goes to the program,
 * and the program's replies go to the firmware through a relay that adds,
 * drops or changes bytes at a seeded rate. The simulation stands still while
 * the program works on a command line, so the firmware's timeouts count only
 * its own time and every run is the same. What the firmware writes to GPIOR0
 * is its report, copied to standard output.
 *
 * usage: line_harness FIRMWARE.elf FRAMING NOISE_PER_MILLE SEED DAMAGE_LOG PROGRAM [ARG...]
 * DAMAGE_LOG gets one line per damaged byte: the index of the reply it fell
 * in (0 is the banner).
 */
#define _DEFAULT_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <simavr/avr_uart.h>
#include <simavr/sim_avr.h>
#include <simavr/sim_elf.h>
#include <simavr/sim_io.h>
#include <simavr/sim_irq.h>

#include "reply_decoder.h"

enum { GPIOR0_ADDRESS = 0x3e, REPLY_WAIT_MS = 5000 };
static const uint64_t max_cycles = 16000000ull * 120; /* two simulated minutes */

static int line = -1;          /* the pseudo-terminal's master side */
static int awaiting_reply = 1; /* the banner comes first */
static int input_open = 1;     /* the UART's input FIFO has room */
static unsigned char queue[65536];
static size_t queued, delivered;
static unsigned noise_per_mille;
static uint32_t noise_state;
static FILE* damage_log;
static unsigned reply_index;
static char report[65536];
static size_t reported;

static void fail(const char* what) {
    fprintf(stderr, "line_harness: %s%s%s\n", what, errno ? ": " : "",
            errno ? strerror(errno) : "");
    exit(2);
}

static uint32_t noise(void) { /* xorshift32 */
    noise_state ^= noise_state << 13;
    noise_state ^= noise_state >> 17;
    noise_state ^= noise_state << 5;
    return noise_state;
}

static void enqueue(unsigned char byte) {
    if (queued == sizeof queue) fail("too many bytes for the firmware");
    queue[queued++] = byte;
}

/* One byte of the program's output on its way to the firmware. */
static void relay(unsigned char byte) {
    if (noise() % 1000 >= noise_per_mille) {
        enqueue(byte);
        return;
    }
    fprintf(damage_log, "%u\n", reply_index);
    switch (noise() % 3) {
        case 0: /* dropped */
            break;
        case 1: /* changed */
            enqueue((unsigned char)(byte ^ (1u + noise() % 255u)));
            break;
        default: /* one more in front */
            enqueue((unsigned char)noise());
            enqueue(byte);
    }
}

/* Reads the program's output up to the end of its next reply. */
static void take_reply(struct reply_decoder* clean) {
    for (;;) {
        struct pollfd ready = {line, POLLIN, 0};
        unsigned char byte;
        const int polled = poll(&ready, 1, REPLY_WAIT_MS);
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) fail("no reply from the program in time");
        if (read(line, &byte, 1) != 1) fail("the program's line closed");
        relay(byte);
        if (reply_decoder_feed(clean, byte) != REPLY_PENDING) break;
    }
    ++reply_index;
}

static void on_firmware_byte(struct avr_irq_t* irq, uint32_t value, void* param) {
    const unsigned char byte = (unsigned char)value;
    (void)irq;
    (void)param;
    if (write(line, &byte, 1) != 1) fail("cannot write to the program");
    if (byte == '\r' || byte == '\n') awaiting_reply = 1;
}

static void on_input_open(struct avr_irq_t* irq, uint32_t value, void* param) {
    (void)irq, (void)value, (void)param;
    input_open = 1;
}

static void on_input_full(struct avr_irq_t* irq, uint32_t value, void* param) {
    (void)irq, (void)value, (void)param;
    input_open = 0;
}

static void on_report(struct avr_t* avr, avr_io_addr_t addr, uint8_t value, void* param) {
    (void)avr, (void)addr, (void)param;
    if (reported < sizeof report) report[reported++] = (char)value;
}

/* The program on a fresh pseudo-terminal, set up as the bridge's serial line. */
static pid_t start_program(char** argv) {
    int terminal;
    struct termios settings;
    pid_t pid;
    if (openpty(&line, &terminal, NULL, NULL, NULL) != 0) fail("openpty");
    if (tcgetattr(terminal, &settings) != 0) fail("tcgetattr");
    cfmakeraw(&settings);
    settings.c_iflag |= ICRNL;
    settings.c_lflag |= ICANON;
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cc[VEOF] = settings.c_cc[VEOL] = settings.c_cc[VEOL2] = _POSIX_VDISABLE;
    settings.c_cc[VERASE] = settings.c_cc[VKILL] = _POSIX_VDISABLE;
    if (tcsetattr(terminal, TCSANOW, &settings) != 0) fail("tcsetattr");
    pid = fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        setsid();
        dup2(terminal, 0);
        dup2(terminal, 1);
        close(terminal);
        close(line);
        execv(argv[0], argv);
        _exit(127);
    }
    close(terminal);
    return pid;
}

static void stop_program(pid_t pid) {
    int status, waited;
    kill(pid, SIGTERM);
    for (waited = 0; waited < 50; ++waited) {
        if (waitpid(pid, &status, WNOHANG) == pid) return;
        usleep(100000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
}

int main(int argc, char** argv) {
    elf_firmware_t firmware;
    avr_t* avr;
    uint32_t flags = 0;
    static char clean_text[REPLY_DECODER_MAX_TEXT];
    struct reply_decoder clean;
    pid_t program;
    int state = cpu_Running;
    if (argc < 7) {
        fprintf(stderr,
                "usage: line_harness FIRMWARE.elf FRAMING NOISE_PER_MILLE SEED DAMAGE_LOG PROGRAM "
                "[ARG...]\n");
        return 2;
    }
    reply_decoder_init(&clean, atoi(argv[2]), clean_text, sizeof clean_text);
    noise_per_mille = (unsigned)atoi(argv[3]);
    noise_state = (uint32_t)strtoul(argv[4], NULL, 10) | 1u;
    damage_log = fopen(argv[5], "w");
    if (!damage_log) fail("cannot write the damage log");

    memset(&firmware, 0, sizeof firmware);
    if (elf_read_firmware(argv[1], &firmware) != 0) fail("cannot read the firmware");
    avr = avr_make_mcu_by_name("atmega328p");
    if (!avr) fail("simavr has no atmega328p");
    avr_init(avr);
    avr_load_firmware(avr, &firmware);
    avr->frequency = 16000000;
    avr->log = LOG_ERROR;

    /* No console echo, and no sleeping in real time while the firmware polls. */
    avr_ioctl(avr, AVR_IOCTL_UART_GET_FLAGS('0'), &flags);
    flags &= ~(uint32_t)(AVR_UART_FLAG_STDIO | AVR_UART_FLAG_POLL_SLEEP);
    avr_ioctl(avr, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
    avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT),
                            on_firmware_byte, NULL);
    avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XON),
                            on_input_open, NULL);
    avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XOFF),
                            on_input_full, NULL);
    avr_register_io_write(avr, GPIOR0_ADDRESS, on_report, NULL);
    avr_irq_t* input = avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT);

    program = start_program(argv + 6);
    while (state != cpu_Done && state != cpu_Crashed) {
        if (awaiting_reply) {
            awaiting_reply = 0;
            take_reply(&clean);
        }
        /* From 1 ms on, once the firmware has set up its UART. */
        while (avr->cycle > 16000 && input_open && delivered < queued) {
            avr_raise_irq(input, queue[delivered++]);
        }
        state = avr_run(avr);
        if (avr->cycle > max_cycles) fail("the firmware ran too long");
    }
    stop_program(program);
    fclose(damage_log);
    if (state == cpu_Crashed) fail("the firmware crashed");
    fwrite(report, 1, reported, stdout);
    return 0;
}

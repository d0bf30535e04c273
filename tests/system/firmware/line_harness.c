/* SPDX-License-Identifier: MIT */
/*
 * Runs AVR firmware under simavr with its UART0 wired to a program on a
 * pseudo-terminal (the bridge). What the firmware sends goes to the program
 * line by line, and the program's output comes back to the firmware; either
 * way a relay may add, drop or change bytes at a seeded rate, and scripted
 * events restart the program, keep it away, split a line or slip in a line of
 * its own. The simulation stands still while the program works on a line
 * (until it waits again for input with nothing left to read), so the
 * firmware's timeouts count only its own time and every run is the same. The
 * harness holds the terminal open the whole time: lines sent while the
 * program is away wait in it, as on a serial port.
 *
 * The firmware's report (what it decoded, one line per command it asked) is
 * what it writes to GPIOR0, or with -c what it sends on pin PB1 (Arduino pin
 * 9) at 9600 8N1, as SoftwareSerial does; it is copied to standard output.
 * The number of report lines so far is the number of the command the firmware
 * is asking: the events and the damage are counted by it.
 *
 * usage: line_harness [-n PER_MILLE] [-N PER_MILLE] [-s SEED] [-d TOUCHED_LOG]
 *                     [-t TRANSCRIPT] [-e EVENTS] [-a ASKS] [-b] [-c]
 *                     FIRMWARE.elf FRAMING PROGRAM [ARG...]
 *   -n  bytes of the program's output spoiled, per mille
 *   -N  bytes of the firmware's output spoiled, per mille
 *   -s  the noise's seed
 *   -d  one line per command touched by noise or an event: its number
 *   -t  each line the program read alone, a tab, and its one reply (framing 1
 *       padding dropped)
 *   -e  events, comma-separated, each KIND@COMMAND: restart@K (the program
 *       restarts with command K's line queued), outage@K:MS (the program is
 *       gone from command K's line for MS simulated ms), split@K (a line end
 *       in place of the 3rd byte of K's line), unasked@K (an empty line to the
 *       program before K's line: an answer no one asked for)
 *   -a  stop once the firmware has reported this many lines
 *   -b  the banner waits until the firmware's first line end (the program
 *       started before the device opened the line)
 *   -c  the report comes on the console pin, not GPIOR0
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
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <simavr/avr_ioport.h>
#include <simavr/avr_uart.h>
#include <simavr/sim_avr.h>
#include <simavr/sim_elf.h>
#include <simavr/sim_io.h>
#include <simavr/sim_irq.h>

#include "reply_decoder.h"

enum { GPIOR0_ADDRESS = 0x3e, IDLE_WAIT_MS = 10000, MAX_EVENTS = 32 };
static const uint64_t kHz = 16000000ull;
static const uint64_t max_cycles = 16000000ull * 240; /* four simulated minutes */

struct event {
    char kind; /* 'r'estart, 'o'utage, 's'plit, 'u'nasked */
    unsigned ask;
    unsigned ms;
    int done;
};

static struct {
    unsigned noise_in, noise_out; /* per mille: to the firmware, from it */
    uint32_t noise_state;
    FILE* touched;
    FILE* transcript;
    struct event events[MAX_EVENTS];
    int event_count;
    unsigned max_asks;
    int late_banner, console_pin;
} options = {0, 0, 1, NULL, NULL, {{0, 0, 0, 0}}, 0, 0, 0, 0};

static int line = -1, terminal = -1; /* the pseudo-terminal's two sides */
static char** program_argv;
static pid_t program = -1;
static uint64_t back_at_cycle; /* the program is away until then (0: it is up) */
static int input_open = 1;     /* the UART's input FIFO has room */
static unsigned char queue[1 << 20];
static size_t queued, delivered;
static char sent[4096]; /* the firmware's bytes since the last line end */
static size_t sent_length, line_bytes;
static unsigned reported_lines;
static char report[1 << 16];
static size_t reported;
static struct reply_decoder clean;
static char clean_text[REPLY_DECODER_MAX_TEXT];
static int framing;
static avr_t* avr;

static void fail(const char* what) {
    fprintf(stderr, "line_harness: %s%s%s\n", what, errno ? ": " : "",
            errno ? strerror(errno) : "");
    exit(2);
}

static uint32_t noise(void) { /* xorshift32 */
    options.noise_state ^= options.noise_state << 13;
    options.noise_state ^= options.noise_state >> 17;
    options.noise_state ^= options.noise_state << 5;
    return options.noise_state;
}

static void touch(void) {
    if (options.touched) fprintf(options.touched, "%u\n", reported_lines);
}

/* Passes `byte` on through `put`, or drops, changes or doubles it. */
static void spoil(unsigned per_mille, unsigned char byte, void (*put)(unsigned char)) {
    if (per_mille == 0 || noise() % 1000 >= per_mille) {
        put(byte);
        return;
    }
    touch();
    switch (noise() % 3) {
        case 0: /* dropped */
            break;
        case 1: /* changed */
            put((unsigned char)(byte ^ (1u + noise() % 255u)));
            break;
        default: /* one more in front */
            put((unsigned char)noise());
            put(byte);
    }
}

static void to_firmware(unsigned char byte) {
    if (queued == sizeof queue) fail("too many bytes for the firmware");
    queue[queued++] = byte;
}

/* ---- The program and its terminal. */

static void start_program(void) {
    program = fork();
    if (program < 0) fail("fork");
    if (program == 0) {
        setsid();
        dup2(terminal, 0);
        dup2(terminal, 1);
        close(terminal);
        close(line);
        execv(program_argv[0], program_argv);
        _exit(127);
    }
}

static void stop_program(void) {
    int status, waited;
    if (program < 0) return;
    kill(program, SIGTERM);
    for (waited = 0; waited < 50; ++waited) {
        if (waitpid(program, &status, WNOHANG) == program) break;
        usleep(100000);
    }
    if (waited == 50) {
        kill(program, SIGKILL);
        waitpid(program, &status, 0);
    }
    program = -1;
}

static void open_terminal(void) {
    struct termios settings;
    if (openpty(&line, &terminal, NULL, NULL, NULL) != 0) fail("openpty");
    if (tcgetattr(terminal, &settings) != 0) fail("tcgetattr");
    cfmakeraw(&settings);
    settings.c_iflag |= ICRNL;
    settings.c_lflag |= ICANON;
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cc[VEOF] = settings.c_cc[VEOL] = settings.c_cc[VEOL2] = _POSIX_VDISABLE;
    settings.c_cc[VERASE] = settings.c_cc[VKILL] = _POSIX_VDISABLE;
    if (tcsetattr(terminal, TCSANOW, &settings) != 0) fail("tcsetattr");
    fcntl(line, F_SETFL, fcntl(line, F_GETFL) | O_NONBLOCK);
}

/* How often the program has gone to sleep so far. */
static long sleeps(void) {
    char path[64], text[256];
    long count = -1;
    FILE* file;
    snprintf(path, sizeof path, "/proc/%d/status", (int)program);
    if (!(file = fopen(path, "r"))) return -1;
    while (fgets(text, sizeof text, file)) {
        if (sscanf(text, "voluntary_ctxt_switches: %ld", &count) == 1) break;
    }
    fclose(file);
    return count;
}

/* Whether the program waits for input with no whole line left to read: it
 * sleeps in read() on descriptor 0, the terminal holds no line, and it has
 * slept since `woken_after` (a line written to the terminal reaches it a
 * little later than the write returns: until the program has woken and slept
 * again, it may not have seen it). */
static int program_idle(long woken_after) {
    char path[64], text[256];
    int unread = 0;
    long call = -1, descriptor = -1;
    char state = '?';
    FILE* file;
    if (ioctl(terminal, FIONREAD, &unread) != 0) fail("FIONREAD");
    if (unread > 0) return 0;
    snprintf(path, sizeof path, "/proc/%d/stat", (int)program);
    if (!(file = fopen(path, "r"))) return 0;
    if (fgets(text, sizeof text, file)) {
        const char* end = strrchr(text, ')');
        if (end) state = end[2];
    }
    fclose(file);
    if (state != 'S' || sleeps() <= woken_after) return 0;
    snprintf(path, sizeof path, "/proc/%d/syscall", (int)program);
    if (!(file = fopen(path, "r"))) fail("cannot read the program's system call");
    if (fscanf(file, "%ld %lx", &call, &descriptor) != 2) call = -1;
    fclose(file);
    return call == SYS_read && descriptor == 0;
}

/* The program's output so far, to the firmware (with noise) and to the clean
 * decoder; the replies it decoded, counted, the last one in `last`. */
static unsigned read_output(char* last, size_t room) {
    unsigned char bytes[4096];
    unsigned replies = 0;
    ssize_t count;
    while ((count = read(line, bytes, sizeof bytes)) > 0) {
        ssize_t i;
        for (i = 0; i < count; ++i) {
            spoil(options.noise_in, bytes[i], to_firmware);
            if (reply_decoder_feed(&clean, bytes[i]) != REPLY_TEXT) continue;
            size_t length = reply_decoder_length(&clean);
            if (framing == 1 && (length == 11 || length == 14) && clean_text[length - 1] == ' ')
                --length;
            if (length >= room) length = room - 1;
            memcpy(last, clean_text, length);
            last[length] = '\0';
            ++replies;
        }
    }
    if (count < 0 && errno != EAGAIN && errno != EIO) fail("cannot read the program's output");
    errno = 0;
    return replies;
}

/* Collects the program's output until it waits for input again, having slept
 * more than `sleeps_before` times. */
static unsigned serve(char* last, size_t room, long sleeps_before) {
    unsigned replies = 0, waited;
    if (program < 0) return 0;
    for (waited = 0; waited < IDLE_WAIT_MS * 10; ++waited) {
        replies += read_output(last, room);
        if (program_idle(sleeps_before)) return replies + read_output(last, room);
        if (waitpid(program, NULL, WNOHANG) == program) fail("the program ended");
        usleep(100);
    }
    fail("the program did not wait for input again in time");
    return 0;
}

static void write_line(const char* bytes, size_t length) {
    if (write(line, bytes, length) != (ssize_t)length)
        fail("cannot write to the program");
}

/* ---- Events, at the firmware's line ends. */

static struct event* event_due(char kind) {
    int i;
    for (i = 0; i < options.event_count; ++i) {
        struct event* event = &options.events[i];
        if (event->kind == kind && !event->done && event->ask == reported_lines) return event;
    }
    return NULL;
}

static void come_back(void) {
    char last[256];
    back_at_cycle = 0;
    touch();
    start_program();
    serve(last, sizeof last, -1);
}

/* The firmware ended a line: events, then the line to the program, which is
 * served; a line read alone goes into the transcript with its one reply. */
static void line_end(void) {
    struct event* event;
    char last[512];
    unsigned replies;
    int eventful = 0;
    long before = program < 0 ? -1 : sleeps();
    if ((event = event_due('u'))) {
        event->done = eventful = 1;
        touch();
        write_line("\n", 1);
    }
    if ((event = event_due('r')) || (event = event_due('o'))) {
        event->done = eventful = 1;
        touch();
        stop_program();
        before = -1;
        back_at_cycle = event->kind == 'r' ? 1 : avr->cycle + event->ms * (kHz / 1000);
    }
    if (back_at_cycle) touch();
    write_line(sent, sent_length);
    if (back_at_cycle == 1) come_back();
    if (back_at_cycle) {
        sent_length = line_bytes = 0;
        return;
    }
    replies = serve(last, sizeof last, before);
    if (options.transcript && !eventful && replies == 1 && sent_length > 1)
        fprintf(options.transcript, "%.*s\t%s\n", (int)(sent_length - 1), sent, last);
    sent_length = line_bytes = 0;
}

static void to_program(unsigned char byte) {
    if (sent_length == sizeof sent) fail("the firmware's line is too long");
    sent[sent_length++] = (char)byte;
    if (byte == '\r' || byte == '\n') line_end();
}

static void on_firmware_byte(struct avr_irq_t* irq, uint32_t value, void* param) {
    struct event* event = line_bytes == 2 ? event_due('s') : NULL;
    unsigned char byte = (unsigned char)value;
    (void)irq, (void)param;
    ++line_bytes;
    if (event) {
        event->done = 1;
        touch();
        byte = '\n';
    }
    spoil(options.noise_out, byte, to_program);
}

/* ---- The report. */

static void report_byte(unsigned char byte) {
    if (reported < sizeof report) report[reported++] = (char)byte;
    if (byte == '\n') ++reported_lines;
}

static void on_report(struct avr_t* sim, avr_io_addr_t addr, uint8_t value, void* param) {
    (void)sim, (void)addr, (void)param;
    report_byte(value);
}

/* 9600 8N1 on a pin, decoded from its edges: a falling edge starts a frame,
 * each data bit is the level in the middle of its bit time, known at the
 * next edge (for a byte below 0x80, the stop bit's). */
static struct {
    uint64_t start; /* cycle of the start bit's edge; 0: idle */
    int level, bit;
    unsigned char byte;
} console = {0, 0, 0, 0}; /* a frame starts only after the idle level */
static const double cycles_per_bit = 16000000.0 / 9600.0;

static void console_until(uint64_t cycle) {
    while (console.start) {
        const uint64_t sample =
            console.start + (uint64_t)((1.5 + console.bit) * cycles_per_bit);
        if (sample >= cycle) return;
        console.byte = (unsigned char)(console.byte | (console.level << console.bit));
        if (++console.bit < 8) continue;
        report_byte(console.byte); /* at the stop bit's edge, for ASCII */
        console.start = 0;
    }
}

static void on_console_pin(struct avr_irq_t* irq, uint32_t value, void* param) {
    (void)irq, (void)param;
    console_until(avr->cycle);
    if (!console.start && console.level == 1 && value == 0) {
        console.start = avr->cycle;
        console.bit = 0;
        console.byte = 0;
    }
    console.level = value ? 1 : 0;
}

/* ---- The command line and the run. */

static void add_events(char* list) {
    char* item;
    for (item = strtok(list, ","); item; item = strtok(NULL, ",")) {
        struct event* event = &options.events[options.event_count];
        char kind[16];
        if (options.event_count == MAX_EVENTS) fail("too many events");
        event->ms = 0;
        if (sscanf(item, "%15[a-z]@%u:%u", kind, &event->ask, &event->ms) < 2) fail(item);
        event->kind = kind[0];
        if (!strchr("rosu", event->kind)) fail(item);
        ++options.event_count;
    }
}

static FILE* open_log(const char* path) {
    FILE* file = fopen(path, "w");
    if (!file) fail(path);
    setvbuf(file, NULL, _IOLBF, 0);
    return file;
}

static void read_options(int argc, char** argv) {
    int option;
    while ((option = getopt(argc, argv, "+n:N:s:d:t:e:a:bc")) != -1) {
        switch (option) {
            case 'n': options.noise_in = (unsigned)atoi(optarg); break;
            case 'N': options.noise_out = (unsigned)atoi(optarg); break;
            case 's': options.noise_state = (uint32_t)strtoul(optarg, NULL, 10) | 1u; break;
            case 'd': options.touched = open_log(optarg); break;
            case 't': options.transcript = open_log(optarg); break;
            case 'e': add_events(optarg); break;
            case 'a': options.max_asks = (unsigned)atoi(optarg); break;
            case 'b': options.late_banner = 1; break;
            case 'c': options.console_pin = 1; break;
            default: exit(2);
        }
    }
    if (argc - optind < 3) {
        fprintf(stderr, "usage: line_harness [-n PER_MILLE] [-N PER_MILLE] [-s SEED] [-d LOG] "
                        "[-t LOG] [-e EVENTS] [-a ASKS] [-b] [-c] FIRMWARE.elf FRAMING PROGRAM "
                        "[ARG...]\n");
        exit(2);
    }
}

static void on_input_open(struct avr_irq_t* irq, uint32_t value, void* param) {
    (void)irq, (void)value, (void)param;
    input_open = 1;
}

static void on_input_full(struct avr_irq_t* irq, uint32_t value, void* param) {
    (void)irq, (void)value, (void)param;
    input_open = 0;
}

static avr_irq_t* wire_firmware(const char* path) {
    static elf_firmware_t firmware;
    uint32_t flags = 0;
    if (elf_read_firmware(path, &firmware) != 0) fail("cannot read the firmware");
    avr = avr_make_mcu_by_name("atmega328p");
    if (!avr) fail("simavr has no atmega328p");
    avr_init(avr);
    avr_load_firmware(avr, &firmware);
    avr->frequency = (uint32_t)kHz;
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
    if (options.console_pin) {
        avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ('B'), IOPORT_IRQ_PIN1),
                                on_console_pin, NULL);
    } else {
        avr_register_io_write(avr, GPIOR0_ADDRESS, on_report, NULL);
    }
    return avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT);
}

int main(int argc, char** argv) {
    avr_irq_t* input;
    int state = cpu_Running;
    char last[256];
    read_options(argc, argv);
    framing = atoi(argv[optind + 1]);
    program_argv = argv + optind + 2;
    reply_decoder_init(&clean, framing, clean_text, sizeof clean_text);
    input = wire_firmware(argv[optind]);
    open_terminal();
    start_program();
    if (!options.late_banner) serve(last, sizeof last, -1);

    while (state != cpu_Done && state != cpu_Crashed) {
        /* From 1 ms on, once the firmware has set up its UART. */
        while (avr->cycle > 16000 && input_open && delivered < queued) {
            avr_raise_irq(input, queue[delivered++]);
        }
        state = avr_run(avr);
        if (back_at_cycle > 1 && avr->cycle >= back_at_cycle) come_back();
        if (options.max_asks && reported_lines >= options.max_asks) break;
        if (avr->cycle > max_cycles) fail("the firmware ran too long");
    }
    stop_program();
    if (state == cpu_Crashed) fail("the firmware crashed");
    fwrite(report, 1, reported, stdout);
    return 0;
}

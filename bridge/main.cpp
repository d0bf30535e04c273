// SPDX-License-Identifier: MIT
// The bridge between the serial line (stdin/stdout) and the player daemon.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include "bridge_settings.h"
#include "commands.h"
#include "daemon_watch.h"
#include "exclusive_line.h"
#include "line_reader.h"
#include "output.h"
#include "paths.h"
#include "reply.h"
#include "serial.h"
#include "serial_line/line_texts.h"
#include "tolvanex/daemon_client.h"
#include "trace.h"

namespace {

// Started with a standard descriptor closed, the first file or socket opened
// would take its number, and the daemon link would become the serial line.
// Each closed one is opened on /dev/null before anything else is.
void keep_standard_descriptors_open() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0) continue;
        const int null = open("/dev/null", O_RDWR);  // the lowest free number: fd
        if (null > fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

void set_up_serial_line() {
    int32_t speed = 0;
    if (bridge::speed_setting(kSettingsFile, speed)) bridge::serial_setup(speed);
}

// Why the daemon could not be reached, for whoever reads standard error (the
// journal, under the unit); the serial line gets only its error reply.
void report_unreachable_daemon() {
    char why[256];
    bridge::write_formatted(STDERR_FILENO, "tolvanex: %s\n",
                            tolvanex_describe_open_failure(why, sizeof why));
}

void ignore_signal(int number) { static_cast<void>(signal(number, SIG_IGN)); }

// Looked up at the first reply, once the registration is done, so that a
// settings file changed while the daemon was answering still counts; the
// framing then holds for the whole run.
int first_reply_protocol_version() { return bridge::framing_setting(kSettingsFile); }

void serve_commands(int framing) {
    static bridge::BridgeState state;
    bridge::LineReader reader(STDIN_FILENO);
    std::string_view line;
    while (reader.next(line)) {
        bridge::trace_in(line);
        bridge::handle_command(line, state, framing);
    }
}

}  // namespace

int main() {
    keep_standard_descriptors_open();
    bridge::trace_start();
    bridge::claim_line(STDIN_FILENO);
    set_up_serial_line();
    // A daemon that went away must show as a failed request, not end the bridge.
    ignore_signal(SIGPIPE);
    // The serial line is our controlling terminal: when its peer hangs up the
    // input simply ends, and the bridge idles instead of dying of SIGHUP.
    ignore_signal(SIGHUP);
    bridge::watch_daemon_replies(first_reply_protocol_version);
    if (!client_open(0)) {
        report_unreachable_daemon();
        bridge::give_up_on_daemon(first_reply_protocol_version(), bridge::kExitUnreachable);
    }
    sched_param priority{};
    priority.sched_priority = 5;
    sched_setscheduler(0, SCHED_RR, &priority);  // best effort
    const int protocol_version = first_reply_protocol_version();
    bridge::reply_printf(protocol_version, "%s", TOLVANEX_BANNER);
    serve_commands(protocol_version);
    // The bridge is ended from outside, never by the end of its input.
    for (;;) sleep(60);
}

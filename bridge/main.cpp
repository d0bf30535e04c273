// The bridge between the serial line (stdin/stdout) and the player daemon.
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "commands.h"
#include "decimal.h"
#include "line_reader.h"
#include "paths.h"
#include "reply.h"
#include "serial.h"
#include "settings.h"
#include "tolvanex/daemon_client.h"

namespace {

void set_up_serial_line() {
    char speed[bridge::LineReader::kCapacity];
    if (settings_get(kSettingsFile, nullptr, "serial_port_speed", speed, sizeof speed) == 0) {
        serial_setup(bridge::decimal_at(speed));
    }
}

// Why the daemon could not be reached, for whoever reads standard error (the
// journal, under the unit); the serial line gets only its error reply.
void report_unreachable_daemon() {
    char why[256];
    static_cast<void>(
        std::fprintf(stderr, "tolvanex: %s\n", tolvanex_describe_open_failure(why, sizeof why)));
}

void ignore_signal(int number) { static_cast<void>(signal(number, SIG_IGN)); }

void serve_commands() {
    static bridge::BridgeState state;
    bridge::LineReader reader(STDIN_FILENO);
    std::string_view line;
    while (reader.next(line)) bridge::handle_command(line, state);
}

}  // namespace

int main() {
    set_up_serial_line();
    // A daemon that went away must show as a failed request, not end the bridge.
    ignore_signal(SIGPIPE);
    // The serial line is our controlling terminal: when its peer hangs up the
    // input simply ends, and the bridge idles instead of dying of SIGHUP.
    ignore_signal(SIGHUP);
    if (!client_open(0)) {
        report_unreachable_daemon();
        reply_printf("ERROR Couldn't connect to zuzov\r\n");
        sleep(5);
        return 1;
    }
    sched_param priority{};
    priority.sched_priority = 5;
    sched_setscheduler(0, SCHED_RR, &priority);  // best effort
    reply_printf("TOLVANEX 1.2 $Revision: 1.26 $");
    serve_commands();
    // The bridge is ended from outside, never by the end of its input.
    for (;;) sleep(60);
}

// SPDX-License-Identifier: MIT
// serve_probe COMMANDS: starts the test build of the bridge in a fresh folder
// with a fake daemon on its socket and the allocation counter preloaded, sends
// it COMMANDS command lines (every command in turn), reads every reply
// and then, while the bridge waits for more input, reports on standard output:
//   replies N            reply lines received, the banner included
//   peak_resident_kib N  the bridge's peak resident memory (VmHWM)
//   allocations N        heap allocations the bridge has made since it started
// Exits 1 when the bridge stops answering or cannot be measured.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "allocation_count.h"
#include "command_lines.h"
#include "commands.h"
#include "fake_daemon.h"
#include "os/resident_memory.h"
#include "temp_dir.h"
#include "test_process.h"

using namespace test_support;

namespace {

struct ProbeCommand {
    std::string line;
    bool replies;
};

// Every command of the catalogue, then a line that is none.
std::vector<ProbeCommand> command_mix() {
    std::vector<ProbeCommand> mix;
    for (const bridge::CommandSummary& command : bridge::serial_commands()) {
        mix.push_back({command_line(command.word, "\n"), command.replies});
    }
    mix.push_back({"nonsense\n", true});
    return mix;
}

// Sent last: its reply shows that every command before it has been served.
const ProbeCommand kLast = {"NUMLIST\n", true};

// Sends `command`; reads its reply when it has one. False when none came.
bool serve(Process& bridge, const ProbeCommand& command, long& replies) {
    if (!bridge.send(command.line)) return false;
    if (!command.replies) return true;
    const std::string reply = bridge.read_line();
    if (reply.empty() || reply.back() != '\n') return false;
    ++replies;
    return true;
}

int fail(const char* why) {
    std::fprintf(stderr, "serve_probe: %s\n", why);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return fail("usage: serve_probe COMMANDS");
    const long commands = std::strtol(argv[1], nullptr, 10);
    if (commands < 0) return fail("COMMANDS must be 0 or more");

    TempDir dir;
    // Framing version 1: both settings are looked up, the framed path is served.
    dir.write("zerizar.ini", "serial_protocol_version=1\n");
    FakeDaemon daemon("dozizuze");
    const std::string count_file = dir.file("allocations");
    Process bridge(piped({BRIDGE_PROGRAM}, counting_environment(count_file)));

    long replies = 0;
    if (bridge.read_line().empty()) return fail("no banner");
    ++replies;
    const std::vector<ProbeCommand> mix = command_mix();
    for (long i = 0; i < commands; ++i) {
        if (!serve(bridge, mix[static_cast<size_t>(i) % mix.size()], replies)) {
            return fail("the bridge stopped answering");
        }
    }
    if (!serve(bridge, kLast, replies)) return fail("the bridge stopped answering");

    const long peak = os::peak_resident_kib(bridge.pid());
    const std::optional<uint64_t> allocations = read_allocation_count(count_file);
    if (peak < 0) return fail("no peak resident memory in /proc");
    if (!allocations) return fail("the allocation counter was not loaded");
    std::printf("replies %ld\npeak_resident_kib %ld\nallocations %llu\n", replies, peak,
                static_cast<unsigned long long>(*allocations));
    return 0;
}

// SPDX-License-Identifier: MIT
#include "instructions.h"

#include <unistd.h>

#include <chrono>
#include <fstream>

#include "os/process.h"

namespace bench {
namespace {

using namespace std::chrono_literals;

// The "totals:" line of a callgrind output file: every instruction of the run.
long total_instructions(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (line.starts_with("totals:")) return std::stol(line.substr(7));
    }
    return -1;
}

// Runs `program` under callgrind for its banner and `count` lines; all its
// instructions, start-up and exit included.
long instructions_serving(const std::string& program, const std::string& folder,
                          std::string_view line, int count) {
    const std::string out = folder + "/callgrind." + std::to_string(count);
    {
        // Ended by SIGTERM, which callgrind answers by writing its file.
        os::Process run(
            {.command = {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, program},
             .folder = folder,
             .streams = {os::Stream::pipe, os::Stream::pipe, os::Stream::null},
             .grace = 30s});
        if (!run.started() || !run.read_line(60s).ends_with('\n')) return -1;
        for (int i = 0; i < count; ++i) {
            if (!run.send(line) || !run.read_line(10s).ends_with('\n')) return -1;
        }
        run.end();
    }
    const long total = total_instructions(out);
    unlink(out.c_str());
    return total;
}

}  // namespace

long instructions_per_line(const std::string& program, const std::string& folder,
                           std::string_view line) {
    const long fewer = instructions_serving(program, folder, line, kFewerLines);
    const long more = instructions_serving(program, folder, line, 2 * kFewerLines);
    if (fewer < 0 || more < 0) return -1;
    return (more - fewer) / kFewerLines;
}

}  // namespace bench

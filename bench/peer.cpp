// SPDX-License-Identifier: MIT
#include "peer.h"

#include <termios.h>

#include "placement.h"

namespace bench {
namespace {

termios serial_like_terminal() {
    termios settings{};
    cfmakeraw(&settings);
    settings.c_lflag |= ICANON;
    settings.c_iflag |= ICRNL;
    settings.c_cflag |= CS8 | CREAD;
    settings.c_cc[VEOF] = 4;
    return settings;
}

// os::Process starts programs with posix_spawn rather than fork: the start
// costs the same whatever the size of the benchmark process, so that the time
// to a first line is the program's own.
os::Launch launch(const std::string& program, const std::string& folder, Line line) {
    const os::Stream stream = line == Line::pty ? os::Stream::terminal : os::Stream::pipe;
    return {.command = {program},
            .folder = folder,
            .streams = {stream, stream, os::Stream::null},
            .terminal = serial_like_terminal(),
            .grace = std::chrono::seconds(1)};
}

}  // namespace

Peer::Peer(const std::string& program, const std::string& folder, Line line, int cpu)
    : program_(launch(program, folder, line)) {
    if (program_.started()) pin(program_.pid(), cpu);
}

std::string Peer::read_line() {
    std::string line = program_.read_line();
    if (!line.ends_with('\n')) line.clear();
    return line;
}

}  // namespace bench

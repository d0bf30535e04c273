// SPDX-License-Identifier: MIT
#include "test_process.h"

#include "program_command.h"

namespace test_support {
namespace {

Launch checked(Launch launch) {
    // Replaces a when_ended the caller may have set.
    launch.when_ended = expect_clean_wrapper_report;
    return launch;
}

}  // namespace

Process::Process(Launch launch) : os::Process(checked(std::move(launch))) {}

Launch piped(std::vector<std::string> command, std::vector<std::string> environment) {
    Launch launch;
    launch.command = std::move(command);
    launch.environment = std::move(environment);
    return launch;
}

termios quiet_line() {
    termios settings{};
    cfmakeraw(&settings);
    settings.c_lflag |= ICANON | ISIG;  // a line-by-line terminal, quiet and with raw output
    // cfmakeraw cleared this flag; with it on, a CR sent by the test ends a line as NL does.
    settings.c_iflag |= ICRNL;
    settings.c_cflag |= CS8 | CREAD;
    settings.c_cc[VEOF] = 4;
    settings.c_cc[VINTR] = 3;
    return settings;
}

Launch on_terminal(std::vector<std::string> command, const termios& line) {
    Launch launch;
    launch.command = std::move(command);
    launch.streams = {Stream::terminal, Stream::terminal, Stream::pipe};
    launch.terminal = line;
    return launch;
}

}  // namespace test_support

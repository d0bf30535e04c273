// SPDX-License-Identifier: MIT
// Programs started by tests: the one process type, with the wrapper's report
// (valgrind under TOLVANEX_TEST_WRAPPER) checked once each program has ended.
#pragma once

#include <termios.h>

#include <string>
#include <vector>

#include "os/process.h"
#include "os/unique_fd.h"

namespace test_support {

using os::Launch;
using os::Stream;
using os::UniqueFd;

class Process : public os::Process {
  public:
    explicit Process(Launch launch);
};

// `command` with its standard input and output on pipes, standard error
// shared with the test; `environment` holds "NAME=value" entries added.
Launch piped(std::vector<std::string> command, std::vector<std::string> environment = {});
// `command` with its standard input and output on a pseudo-terminal, the way
// the bridge runs on a serial line, and standard error on a pipe. The terminal
// starts in the state `line`: by default echo and output processing off, so
// the test reads exactly the bytes the program writes.
termios quiet_line();
Launch on_terminal(std::vector<std::string> command, const termios& line = quiet_line());

}  // namespace test_support

// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace test_support {

// The words that start the program file `path` on this machine: the path alone
// in a host build; in a cross build the emulator's words come first (for ARM:
// qemu-arm -L <target root> path), since the kernel cannot run the file itself.
// A build with a test wrapper (TOLVANEX_TEST_WRAPPER, e.g. valgrind and its
// options) puts the wrapper's words in front of all that.
std::vector<std::string> program_command(const std::string& path);

// Ends a program started with program_command() and reaps it: SIGTERM first,
// so that a wrapper such as valgrind still writes its report on the way out,
// SIGKILL if it has not ended a while later. Returns the exit status (128 +
// the signal when a signal ended it).
int end_program(pid_t pid);

// Once the program `pid` has ended: a test failure, with the report, unless the
// wrapper's report (valgrind's --log-file, %p standing for the process id)
// says it found no error. A program that was not started through the wrapper
// has no report, and nothing is checked.
void expect_clean_wrapper_report(pid_t pid);

}  // namespace test_support

// SPDX-License-Identifier: MIT
// Helpers for the programs that read their command line with getopt_long
// (opterr off, so that each writes its own messages).
#pragma once

#include <getopt.h>

#include <string>

namespace os {

// "--name" of the option whose value is `value` in `table` (ended by a row of
// nulls); "-c" for a short option without a long name.
std::string option_name(const option* table, int value);

// The word that getopt_long could not take, once it has returned '?'.
std::string unknown_option(int argc, char* const* argv);

}  // namespace os

// SPDX-License-Identifier: MIT
// The decoder built as C++, as firmware written in C++ builds it: the C file
// itself, so that there is one source.
#include "reply_decoder.c"  // NOLINT(bugprone-suspicious-include)

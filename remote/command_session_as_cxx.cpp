// SPDX-License-Identifier: MIT
// The session helper built as C++, as firmware written in C++ builds it.
#include "command_session.c"  // NOLINT(bugprone-suspicious-include)

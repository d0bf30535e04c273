// SPDX-License-Identifier: MIT
// The request table: one handler per request code.
#pragma once

#include "daemon.h"

namespace simulator {

using Handler = Reply (*)(const Call& call);

// The handler of request `code`, or null for a code the daemon does not serve.
Handler handler_for(int32_t code);

}  // namespace simulator

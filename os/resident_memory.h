// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

namespace os {

// The resident memory of a running process in KiB, from /proc; -1 for a
// figure that could not be read.
struct ResidentMemory {
    long peak_kib = -1;  // VmHWM
    long now_kib = -1;   // VmRSS
};
ResidentMemory resident_memory(pid_t pid);

// Its peak resident memory in KiB (VmHWM), or -1.
inline long peak_resident_kib(pid_t pid) { return resident_memory(pid).peak_kib; }

}  // namespace os

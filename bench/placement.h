// SPDX-License-Identifier: MIT
// Which CPU each party of an exchange runs on. Given as "PEER,PROGRAM,DAEMON"
// in TOLVANEX_BENCH_CPUS (a shorter list repeats its last CPU); unset, the
// scheduler places them. On CPUs of their own the parties never wait for each
// other's turn, and the floors and the program see the same placement.
#pragma once

#include <sys/types.h>

namespace bench {

struct Placement {
    int peer = -1;  // the benchmark itself: the serial peer and the client
    int program = -1;
    int daemon = -1;
};

Placement placement_from_environment();

// Moves process `pid` (0: this one) to `cpu`; nothing for cpu -1.
void pin(pid_t pid, int cpu);

}  // namespace bench

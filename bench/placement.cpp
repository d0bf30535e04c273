// SPDX-License-Identifier: MIT
#include "placement.h"

#include <sched.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

Placement placement_from_environment() {
    const char* text = std::getenv("TOLVANEX_BENCH_CPUS");
    std::vector<int> cpus;
    std::stringstream list(text ? text : "");
    // "2,3" gives {2, 3}, which the padding below makes {2, 3, 3}: program and daemon share CPU 3.
    for (std::string cpu; std::getline(list, cpu, ',');) cpus.push_back(std::atoi(cpu.c_str()));
    if (cpus.empty()) return {};
    while (cpus.size() < 3) cpus.push_back(cpus.back());
    return {cpus[0], cpus[1], cpus[2]};
}

void pin(pid_t pid, int cpu) {
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(pid, sizeof set, &set);
}

}  // namespace bench

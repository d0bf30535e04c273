// SPDX-License-Identifier: MIT
// What /proc/<pid>/stat tells of a running process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace os {

struct ProcessStat {
    char state = '?';  // R, S, Z, ...
    pid_t parent = 0;
    std::chrono::milliseconds cpu_time{};  // user and system
};

// None once the process is gone.
std::optional<ProcessStat> process_stat(pid_t pid);

// Gone, or a zombie about to go.
bool process_gone(pid_t pid);

}  // namespace os

// SPDX-License-Identifier: MIT
#include "process_stat.h"

#include "exact_io.h"

#include <unistd.h>

#include <sstream>
#include <string>

namespace os {

std::optional<ProcessStat> process_stat(pid_t pid) {
    const std::optional<std::string> line =
        read_file("/proc/" + std::to_string(pid) + "/stat", 4096);
    // The program's name, in parentheses, may hold any character: the fields
    // are counted from after its last ')'.
    if (!line || line->rfind(')') == std::string::npos) return std::nullopt;
    std::istringstream fields(line->substr(line->rfind(')') + 1));
    ProcessStat stat;
    fields >> stat.state >> stat.parent;  // fields 3 and 4
    std::string skipped;
    for (int field = 5; field < 14; ++field) fields >> skipped;
    long user = 0;
    long system = 0;
    fields >> user >> system;  // fields 14 and 15, in clock ticks
    if (!fields) return std::nullopt;
    stat.cpu_time = std::chrono::milliseconds((user + system) * 1000 / sysconf(_SC_CLK_TCK));
    return stat;
}

bool process_gone(pid_t pid) {
    const std::optional<ProcessStat> stat = process_stat(pid);
    return !stat || stat->state == 'Z';
}

}  // namespace os

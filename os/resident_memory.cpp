// SPDX-License-Identifier: MIT
#include "resident_memory.h"

#include "exact_io.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

namespace os {
namespace {

// The figure of a "Key:   1234 kB" line when it is the line of `key`.
void take_figure(std::string_view key, const std::string& line, long& figure) {
    if (!line.starts_with(key)) return;
    char* end = nullptr;
    const long value = std::strtol(line.c_str() + key.size(), &end, 10);
    if (end != line.c_str() + key.size()) figure = value;
}

}  // namespace

ResidentMemory resident_memory(pid_t pid) {
    ResidentMemory memory;
    std::istringstream status(
        read_file("/proc/" + std::to_string(pid) + "/status", size_t{64} * 1024).value_or(""));
    for (std::string line; std::getline(status, line);) {
        take_figure("VmHWM:", line, memory.peak_kib);
        take_figure("VmRSS:", line, memory.now_kib);
    }
    return memory;
}

}  // namespace os

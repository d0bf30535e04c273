/*
 * Fills peak and current resident memory in one pass over /proc/<pid>/status; a line matching
 * neither pattern changes nothing, so a value without its entry keeps its default.
 */
#include "resident_memory.h"

#include <cstdio>
#include <string>

namespace posix {

ResidentMemory resident_memory(pid_t pid) {
    ResidentMemory memory;
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE* status = std::fopen(path.c_str(), "r");
    if (!status) return memory;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        std::sscanf(line, "VmHWM: %ld kB", &memory.peak_kib);
        std::sscanf(line, "VmRSS: %ld kB", &memory.now_kib);
    }
    std::fclose(status);
    return memory;
}

}  // namespace posix

/*
 * Scans /proc/<pid>/status line by line and stops at the VmHWM entry; a file that cannot be opened
 * or lacks the entry gives -1.
 */
#include "peak_memory.h"

#include <cstdio>
#include <string>

namespace posix {

long peak_resident_kib(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE* status = std::fopen(path.c_str(), "r");
    if (!status) return -1;
    long kib = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    }
    std::fclose(status);
    return kib;
}

}  // namespace posix

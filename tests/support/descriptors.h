// SPDX-License-Identifier: MIT
// What /proc tells about a process's open descriptors, for the tests that
// check that none would be handed on to a program it starts.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace test_support {

// The descriptors `pid` has open, in no particular order.
inline std::vector<int> open_descriptors(pid_t pid) {
    std::vector<int> fds;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        fds.push_back(std::stoi(entry.path().filename().string()));
    }
    return fds;
}

// Whether `fd` of `pid` is closed on exec: the O_CLOEXEC bit of the "flags:"
// line (octal) of /proc/<pid>/fdinfo/<fd>. False when the descriptor is gone.
inline bool closed_on_exec(pid_t pid, int fd) {
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
    std::string field;
    while (info >> field) {
        if (field != "flags:") continue;
        std::string octal;
        info >> octal;
        return (std::stoul(octal, nullptr, 8) & 02000000) != 0;  // O_CLOEXEC
    }
    return false;
}

// The descriptors of `pid` above standard error (and above `ignore_below`, for
// the test's own) that a program it starts would inherit.
inline std::vector<int> inherited_descriptors(pid_t pid, int ignore_below = 3) {
    std::vector<int> inherited;
    for (int fd : open_descriptors(pid)) {
        if (fd >= ignore_below && !closed_on_exec(pid, fd)) inherited.push_back(fd);
    }
    return inherited;
}

}  // namespace test_support

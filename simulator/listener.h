// SPDX-License-Identifier: MIT
// Taking over the daemon's socket path.
#pragma once

#include <stdexcept>
#include <string>

#include "os/unique_fd.h"

namespace simulator {

using os::UniqueFd;

// Exit statuses of the program.
enum ExitStatus { kExitOk = 0, kExitStartFailed = 1, kExitUsage = 2, kExitSocketInUse = 3 };

// A start-up failure, with the message for the user and the exit status.
struct StartError : std::runtime_error {
    StartError(const std::string& message, int status)
        : std::runtime_error(message), exit_status(status) {}
    int exit_status;
};

// A listening AF_UNIX stream socket on `path`. A socket file that nobody
// answers on is removed first, and so is an empty regular file of our own.
// Throws StartError when something answers there (kExitSocketInUse), when the
// path is taken by anything else that is not a socket (named, with its owner,
// and left alone), or when binding fails.
UniqueFd listen_on(const std::string& path);

// A stream socket connected to `path`; empty when nothing accepts there.
UniqueFd connect_to(const std::string& path);

// Whether something accepts connections on `path`.
bool answers(const std::string& path);

}  // namespace simulator

// SPDX-License-Identifier: MIT
#include "listener.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

#include "os/unix_socket.h"

namespace simulator {
namespace {

void check_length(const std::string& path) {
    if (!os::unix_address(path)) {
        throw StartError("the socket path must have 1 to " +
                             std::to_string(sizeof(sockaddr_un::sun_path) - 1) + " bytes: " + path,
                         kExitUsage);
    }
}

std::string failure(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

UniqueFd connect_to(const std::string& path) {
    check_length(path);
    return os::connect_unix(path);
}

bool answers(const std::string& path) { return static_cast<bool>(connect_to(path)); }

UniqueFd listen_on(const std::string& path) {
    check_length(path);
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            throw StartError(path + " exists and is not a socket; not touching it",
                             kExitStartFailed);
        }
        if (answers(path)) {
            throw StartError("a daemon already answers on " + path + "; stop it first",
                             kExitSocketInUse);
        }
        if (unlink(path.c_str()) != 0)
            throw StartError(failure("cannot remove the stale socket", path), kExitStartFailed);
    }
    UniqueFd fd = os::bind_unix(path);
    if (!fd) throw StartError(failure("cannot bind", path), kExitStartFailed);
    if (listen(fd.get(), SOMAXCONN) != 0)
        throw StartError(failure("cannot listen on", path), kExitStartFailed);
    return fd;
}

}  // namespace simulator

// SPDX-License-Identifier: MIT
#include "listener.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

const char* type_name(mode_t mode) {
    switch (mode & S_IFMT) {
        case S_IFREG:
            return "a regular file";
        case S_IFDIR:
            return "a folder";
        case S_IFLNK:
            return "a symbolic link";
        case S_IFIFO:
            return "a named pipe";
        case S_IFCHR:
        case S_IFBLK:
            return "a device";
        default:
            return "a file";
    }
}

std::string described(const struct stat& info) {
    std::string text = type_name(info.st_mode);
    if (S_ISREG(info.st_mode)) text += " of " + std::to_string(info.st_size) + " bytes";
    return text + " owned by uid " + std::to_string(info.st_uid);
}

// Something other than a socket at the path. An empty regular file of our own
// (a `touch` by mistake) holds nothing and goes, with a word on standard error;
// anything else, and every file of another user, may hold what someone needs
// and is left where it is.
void clear_non_socket(const std::string& path, const struct stat& info) {
    if (S_ISREG(info.st_mode) && info.st_size == 0 && info.st_uid == geteuid()) {
        if (unlink(path.c_str()) != 0)
            throw StartError(failure("cannot remove the empty file", path), kExitStartFailed);
        static_cast<void>(std::fprintf(stderr, "zuzov-sim: removed the empty file %s in the way\n",
                                       path.c_str()));
        return;
    }
    throw StartError(path + " is not a socket but " + described(info) +
                         "; left alone: remove it if it is stale, or serve on another --socket",
                     kExitStartFailed);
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
            clear_non_socket(path, info);
        } else if (answers(path)) {
            throw StartError("a daemon already answers on " + path + "; stop it first",
                             kExitSocketInUse);
        } else if (unlink(path.c_str()) != 0) {
            throw StartError(failure("cannot remove the stale socket", path), kExitStartFailed);
        }
    }
    UniqueFd fd = os::bind_unix(path);
    if (!fd) throw StartError(failure("cannot bind", path), kExitStartFailed);
    if (listen(fd.get(), SOMAXCONN) != 0)
        throw StartError(failure("cannot listen on", path), kExitStartFailed);
    return fd;
}

}  // namespace simulator

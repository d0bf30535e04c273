// SPDX-License-Identifier: MIT
#include "unix_socket.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace os {
namespace {

using Step = int (*)(int, const sockaddr*, socklen_t);

UniqueFd socket_then(std::string_view path, Step step) {
    const std::optional<sockaddr_un> address = unix_address(path);
    if (!address) return {};
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The test of fd comes first, so `step` never gets an invalid descriptor.
    if (!fd || step(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        return {};
    }
    return fd;
}

}  // namespace

std::optional<sockaddr_un> unix_address(std::string_view path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An equal size is refused to leave room for the ending zero, which the zeroed address
    // supplies: 108 bytes on Linux hold a path of 107.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return std::nullopt;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

UniqueFd connect_unix(std::string_view path) { return socket_then(path, ::connect); }

UniqueFd bind_unix(std::string_view path) { return socket_then(path, ::bind); }

UniqueFd listen_unix(std::string_view path, int backlog) {
    UniqueFd fd = bind_unix(path);
    if (fd && ::listen(fd.get(), backlog) != 0) return {};
    return fd;
}

}  // namespace os

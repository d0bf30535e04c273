#include "listener.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

namespace simulator {
namespace {

sockaddr_un address_of(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        throw StartError("the socket path must have 1 to " +
                             std::to_string(sizeof address.sun_path - 1) + " bytes: " + path,
                         kExitUsage);
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

Descriptor stream_socket() {
    Descriptor fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        throw StartError(std::string("cannot create a socket: ") + std::strerror(errno),
                         kExitStartFailed);
    return fd;
}

std::string failure(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

Descriptor connect_to(const std::string& path) {
    const sockaddr_un address = address_of(path);
    Descriptor fd = stream_socket();
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return {};
    }
    return fd;
}

bool answers(const std::string& path) { return static_cast<bool>(connect_to(path)); }

Descriptor listen_on(const std::string& path) {
    const sockaddr_un address = address_of(path);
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
    Descriptor fd = stream_socket();
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw StartError(failure("cannot bind", path), kExitStartFailed);
    }
    if (listen(fd.get(), SOMAXCONN) != 0)
        throw StartError(failure("cannot listen on", path), kExitStartFailed);
    return fd;
}

}  // namespace simulator

#include "immediate_daemon.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "placement.h"
#include "tolvanex/daemon_message.h"

namespace bench {
namespace {

sockaddr_un address_of(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    return address;
}

bool transfer_all(int fd, char* bytes, size_t size, bool sending) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = sending ? send(fd, bytes + done, size - done, MSG_NOSIGNAL)
                                  : recv(fd, bytes + done, size - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

DaemonMessage answer_template() {
    DaemonMessage reply{};
    reply.status = DAEMON_STATUS_OK;
    reply.param0 = 1;
    reply.param1 = 2;
    reply.param2 = 3;
    reply.param3 = 4;
    std::strcpy(reply.text, "a reply text");
    return reply;
}

void answer_requests(int fd) {
    DaemonMessage request{};
    DaemonMessage reply = answer_template();
    char* in = reinterpret_cast<char*>(&request);
    char* out = reinterpret_cast<char*>(&reply);
    while (transfer_all(fd, in, sizeof request, false)) {
        reply.code = request.code;
        if (!transfer_all(fd, out, sizeof reply, true)) return;
    }
}

[[noreturn]] void accept_connections(int listener) {
    for (;;) {
        const int fd = accept(listener, nullptr, nullptr);
        if (fd < 0 && errno == EINTR) continue;
        if (fd < 0) _exit(1);
        std::thread([fd] {
            answer_requests(fd);
            close(fd);
        }).detach();
    }
}

}  // namespace

ImmediateDaemon::ImmediateDaemon(std::string path, int cpu) : path_(std::move(path)) {
    unlink(path_.c_str());
    const sockaddr_un address = address_of(path_);
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return;
    if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        listen(listener, 16) == 0) {
        pid_ = fork();
        if (pid_ == 0) {
            pin(0, cpu);
            accept_connections(listener);
        }
    }
    close(listener);
}

ImmediateDaemon::~ImmediateDaemon() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    unlink(path_.c_str());
}

int connect_to(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const sockaddr_un address = address_of(path);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool round_trip(int fd, void* record) {
    char* bytes = static_cast<char*>(record);
    return transfer_all(fd, bytes, DAEMON_MESSAGE_SIZE, true) &&
           transfer_all(fd, bytes, DAEMON_MESSAGE_SIZE, false);
}

}  // namespace bench

// SPDX-License-Identifier: MIT
#include "immediate_daemon.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "os/exact_io.h"
#include "os/process.h"
#include "os/unix_socket.h"
#include "placement.h"
#include "tolvanex/daemon_message.h"

namespace bench {
namespace {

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
    while (os::read_exactly(fd, &request, sizeof request)) {
        reply.code = request.code;
        if (!os::write_all(fd, &reply, sizeof reply)) return;
    }
}

[[noreturn]] void accept_connections(int listener) {
    for (;;) {
        const int fd = accept(listener, nullptr, nullptr);
        // A signal can interrupt accept without harm to the listener, so the call is repeated.
        if (fd < 0 && errno == EINTR) continue;
        if (fd < 0) _exit(1);
        std::thread([fd] { answer_requests(os::UniqueFd(fd).get()); }).detach();
    }
}

}  // namespace

ImmediateDaemon::ImmediateDaemon(std::string path, int cpu) : path_(std::move(path)) {
    // A socket file left at this path would make the bind fail, even with no process behind it.
    unlink(path_.c_str());
    const os::UniqueFd listener = os::listen_unix(path_);
    if (!listener) return;
    pid_ = os::fork_running([&]() -> int {
        pin(0, cpu);
        accept_connections(listener.get());
    });
}

ImmediateDaemon::~ImmediateDaemon() {
    // pid_ is still -1 when listening failed, and there is then no process to end.
    if (pid_ > 0) os::end_process(pid_, std::chrono::milliseconds(0));
    unlink(path_.c_str());
}

bool round_trip(int fd, void* record) {
    return os::write_all(fd, record, DAEMON_MESSAGE_SIZE) &&
           os::read_exactly(fd, record, DAEMON_MESSAGE_SIZE);
}

}  // namespace bench

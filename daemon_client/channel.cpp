// The only code that touches the daemon's socket.
#include "channel.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "tolvanex/daemon_client.h"

#ifndef TOLVANEX_DAEMON_SOCKET
#error "TOLVANEX_DAEMON_SOCKET names the daemon's socket path"
#endif

namespace daemon_client {
namespace {

std::array<int, 4> slots{-1, -1, -1, -1};
int32_t tag = 0;
int32_t no_reply_to_17 = 0;

sockaddr_un daemon_address() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    constexpr char path[] = TOLVANEX_DAEMON_SOCKET;
    static_assert(sizeof(path) <= sizeof(address.sun_path), "socket path too long");
    std::memcpy(address.sun_path, path, sizeof(path));
    return address;
}

// The socket lives in a folder where anyone may create files, so whoever
// listens there is checked: only root or our own user may be the daemon.
bool trusted_peer(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
    return peer.uid == 0 || peer.uid == geteuid();
}

}  // namespace

int& slot(Channel channel) { return slots[static_cast<size_t>(channel)]; }
int32_t& fourth_channel_tag() { return tag; }
int32_t& request17_no_reply() { return no_reply_to_17; }
bool is_open(Channel channel) { return slot(channel) >= 0; }

void drop(Channel channel) {
    if (is_open(channel)) close(slot(channel));
    slot(channel) = -1;
}

void send_record(int fd, const DaemonMessage& message) {
    const char* bytes = reinterpret_cast<const char*>(&message);
    size_t sent = 0;
    while (sent < sizeof message) {
        // MSG_NOSIGNAL: a daemon that went away must not kill a host program
        // that left SIGPIPE at its default.
        const ssize_t n = send(fd, bytes + sent, sizeof message - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

bool receive_record(int fd, DaemonMessage& message) {
    char* bytes = reinterpret_cast<char*>(&message);
    size_t received = 0;
    while (received < sizeof message) {
        const ssize_t n = recv(fd, bytes + received, sizeof message - received, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        received += static_cast<size_t>(n);
    }
    return true;
}

Outcome exchange_on(Channel channel, DaemonMessage& message) {
    if (!is_open(channel)) return Outcome::closed;
    if (!exchange_message(slot(channel), &message)) return Outcome::failed_receive;
    return message.status == DAEMON_STATUS_OK ? Outcome::success : Outcome::failure_status;
}

Outcome exchange_or_drop(Channel channel, DaemonMessage& message) {
    const Outcome outcome = exchange_on(channel, message);
    if (outcome == Outcome::failed_receive) drop(channel);
    return outcome;
}

DaemonMessage request(int32_t code) {
    DaemonMessage message{};
    message.code = code;
    return message;
}

namespace {

// A connection the slot still holds is closed first: a new one must not leak it.
bool open_into(Channel channel) {
    drop(channel);
    slot(channel) = open_channel();
    return is_open(channel);
}

}  // namespace

bool open_registered(Channel channel) {
    if (!open_into(channel)) return false;
    register_channel(slot(channel));
    return true;
}

bool open_announced(Channel channel, int32_t code, int32_t param0) {
    if (!open_into(channel)) return false;
    exchange_unexamined(channel, code, param0);
    register_channel(slot(channel));
    return true;
}

void exchange_unexamined(Channel channel, int32_t code, int32_t param0) {
    DaemonMessage message = request(code);
    message.param0 = param0;
    exchange_message(slot(channel), &message);
}

Pushed receive_pushed(Channel channel, DaemonMessage& record) {
    if (!is_open(channel)) return Pushed::closed;
    if (receive_record(slot(channel), record)) return Pushed::arrived;
    drop(channel);
    return Pushed::lost;
}

}  // namespace daemon_client

using namespace daemon_client;

extern "C" int open_channel(void) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    const sockaddr_un address = daemon_address();
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        !trusted_peer(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

extern "C" void register_channel(int fd) {
    DaemonMessage message = request(REQ_REGISTER);
    message.param0 = static_cast<int32_t>(getpid()) + 1000;
    exchange_message(fd, &message);
}

extern "C" int client_open(unsigned int flags) {
    if (is_open(Channel::control)) return 1;
    if (!open_registered(Channel::control)) return 0;
    if (!(flags & CLIENT_OPEN_NOTIFICATION)) return 1;

    // On the notification channel the switch-on goes ahead of the registration.
    if (!open_announced(Channel::notification, REQ_NOTIFICATION, 1)) return 0;
    if (flags & CLIENT_OPEN_NOTIFICATION_EXTRA) {
        exchange_unexamined(Channel::notification, REQ_NOTIFICATION_EXTRA, 1);
    }
    return 1;
}

extern "C" int client_close(void) {
    drop(Channel::control);
    return 1;
}

extern "C" int notification_channel_fd(void) { return slot(Channel::notification); }
extern "C" int third_channel_fd(void) { return slot(Channel::third); }
extern "C" int fourth_channel_fd(void) { return slot(Channel::fourth); }

extern "C" bool exchange_message(int fd, DaemonMessage* message) {
    send_record(fd, *message);
    return receive_record(fd, *message);
}

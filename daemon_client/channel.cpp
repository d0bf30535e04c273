// The only code that touches the daemon's socket.
#include "channel.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tolvanex/daemon_client.h"

namespace tolvanex {
namespace {

std::array<int, 4> slots{-1, -1, -1, -1};
int32_t tag = 0;
int32_t no_reply_to_17 = 0;

// The path a caller chose; empty: the build's own.
std::array<char, sizeof(sockaddr_un::sun_path)> chosen_socket{};

struct OpenFailure {
    tolvanex_open_failure cause = TOLVANEX_OPEN_OK;
    int error = 0;       // errno of TOLVANEX_OPEN_OTHER
    uid_t peer_uid = 0;  // of TOLVANEX_OPEN_UNTRUSTED_PEER
};
OpenFailure last_failure;

sockaddr_un daemon_address() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const char* path = tolvanex_daemon_socket();
    std::memcpy(address.sun_path, path, strnlen(path, sizeof address.sun_path - 1));
    return address;
}

// The socket lives in a folder where anyone may create files, so whoever
// listens there is checked: root, and the daemon's user the build names, or
// else our own user.
bool trusted_uid(uid_t uid) {
    if (uid == 0) return true;
    if (kTrustedDaemonUid < 0) return uid == geteuid();
    return uid == static_cast<uid_t>(kTrustedDaemonUid);
}

OpenFailure connect_failure(int error) {
    if (error == ENOENT) return {.cause = TOLVANEX_OPEN_NO_SOCKET};
    if (error == ECONNREFUSED) return {.cause = TOLVANEX_OPEN_REFUSED};
    return {.cause = TOLVANEX_OPEN_OTHER, .error = error};
}

// Connects `fd` to the daemon and checks who listens; what went wrong, if anything.
OpenFailure connect_to_daemon(int fd) {
    const sockaddr_un address = daemon_address();
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return connect_failure(errno);
    }
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
        return {.cause = TOLVANEX_OPEN_OTHER, .error = errno};
    }
    if (!trusted_uid(peer.uid))
        return {.cause = TOLVANEX_OPEN_UNTRUSTED_PEER, .peer_uid = peer.uid};
    return {};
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
    if (!tolvanex_exchange_message(slot(channel), &message)) return Outcome::failed_receive;
    return message.status == TOLVANEX_DAEMON_STATUS_OK ? Outcome::success : Outcome::failure_status;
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
    slot(channel) = tolvanex_open_channel();
    return is_open(channel);
}

}  // namespace

bool open_registered(Channel channel) {
    if (!open_into(channel)) return false;
    tolvanex_register_channel(slot(channel));
    return true;
}

bool open_announced(Channel channel, int32_t code, int32_t param0) {
    if (!open_into(channel)) return false;
    exchange_unexamined(channel, code, param0);
    tolvanex_register_channel(slot(channel));
    return true;
}

void exchange_unexamined(Channel channel, int32_t code, int32_t param0) {
    DaemonMessage message = request(code);
    message.param0 = param0;
    tolvanex_exchange_message(slot(channel), &message);
}

Pushed receive_pushed(Channel channel, DaemonMessage& record) {
    if (!is_open(channel)) return Pushed::closed;
    if (receive_record(slot(channel), record)) return Pushed::arrived;
    drop(channel);
    return Pushed::lost;
}

}  // namespace tolvanex

using namespace tolvanex;

extern "C" int tolvanex_set_daemon_socket(const char* path) {
    if (!path) return 0;
    const size_t length = strnlen(path, chosen_socket.size());
    if (length == 0 || length == chosen_socket.size()) return 0;
    std::memcpy(chosen_socket.data(), path, length + 1);
    return 1;
}

extern "C" const char* tolvanex_daemon_socket(void) {
    return chosen_socket[0] ? chosen_socket.data() : kBuiltInDaemonSocket;
}

extern "C" enum tolvanex_open_failure tolvanex_last_open_failure(uint32_t* peer_uid) {
    if (peer_uid && last_failure.cause == TOLVANEX_OPEN_UNTRUSTED_PEER) {
        *peer_uid = last_failure.peer_uid;
    }
    return last_failure.cause;
}

extern "C" char* tolvanex_describe_open_failure(char* out, size_t size) {
    if (!out || size == 0) return out;
    const char* path = tolvanex_daemon_socket();
    const OpenFailure& failure = last_failure;
    switch (failure.cause) {
        case TOLVANEX_OPEN_OK:
            static_cast<void>(std::snprintf(out, size, "the daemon socket %s answered", path));
            break;
        case TOLVANEX_OPEN_NO_SOCKET:
            static_cast<void>(std::snprintf(out, size, "no daemon socket at %s", path));
            break;
        case TOLVANEX_OPEN_REFUSED:
            static_cast<void>(
                std::snprintf(out, size, "the daemon socket %s refuses connections", path));
            break;
        case TOLVANEX_OPEN_UNTRUSTED_PEER:
            static_cast<void>(std::snprintf(
                out, size, "the daemon socket %s is served by uid %u, which is not trusted", path,
                static_cast<unsigned>(failure.peer_uid)));
            break;
        case TOLVANEX_OPEN_OTHER:
            static_cast<void>(std::snprintf(out, size, "cannot connect to the daemon socket %s: %s",
                                            path, std::strerror(failure.error)));
            break;
    }
    return out;
}

extern "C" int tolvanex_open_channel(void) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) {
        last_failure = {.cause = TOLVANEX_OPEN_OTHER, .error = errno};
        return -1;
    }
    last_failure = connect_to_daemon(fd);
    if (last_failure.cause != TOLVANEX_OPEN_OK) {
        close(fd);
        return -1;
    }
    return fd;
}

extern "C" void tolvanex_register_channel(int fd) {
    DaemonMessage message = request(TOLVANEX_REQ_REGISTER);
    message.param0 = static_cast<int32_t>(getpid()) + 1000;
    tolvanex_exchange_message(fd, &message);
}

extern "C" int tolvanex_client_open(unsigned int flags) {
    if (is_open(Channel::control)) return 1;
    if (!open_registered(Channel::control)) return 0;
    if (!(flags & TOLVANEX_CLIENT_OPEN_NOTIFICATION)) return 1;

    // On the notification channel the switch-on goes ahead of the registration.
    if (!open_announced(Channel::notification, TOLVANEX_REQ_NOTIFICATION, 1)) return 0;
    if (flags & TOLVANEX_CLIENT_OPEN_NOTIFICATION_EXTRA) {
        exchange_unexamined(Channel::notification, TOLVANEX_REQ_NOTIFICATION_EXTRA, 1);
    }
    return 1;
}

extern "C" int tolvanex_client_close(void) {
    drop(Channel::control);
    return 1;
}

extern "C" int tolvanex_notification_channel_fd(void) { return slot(Channel::notification); }
extern "C" int tolvanex_third_channel_fd(void) { return slot(Channel::third); }
extern "C" int tolvanex_fourth_channel_fd(void) { return slot(Channel::fourth); }

extern "C" bool tolvanex_exchange_message(int fd, DaemonMessage* message) {
    send_record(fd, *message);
    return receive_record(fd, *message);
}

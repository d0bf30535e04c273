// SPDX-License-Identifier: MIT
// The only code that touches the daemon's socket.
#include "channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>

#include "tolvanex/daemon_client.h"

namespace tolvanex {
namespace {

std::array<int, 4> slots{-1, -1, -1, -1};
int32_t tag = 0;
int32_t no_reply_to_17 = 0;

// The path a caller chose; empty: the build's own.
std::array<char, sizeof(sockaddr_un::sun_path)> chosen_socket{};

// How a call that reached for the daemon ended, with what its description needs.
struct Failure {
    tolvanex_failure cause = TOLVANEX_FAILURE_NONE;
    int error = 0;      // errno, of TOLVANEX_FAILURE_OTHER
    uid_t owner = 0;    // the listener's uid, or the owner of what is not a socket
    mode_t type = 0;    // the file type of what is not a socket
    int waited_ms = 0;  // of TOLVANEX_FAILURE_TIMED_OUT
};
Failure last_open;  // of the last attempt to open a channel
Failure last_call;  // of the last open or exchange

int timeout_ms = 0;  // 0: wait for ever
void (*timeout_handler)() = nullptr;
// Channels given up after a timeout, opened again at their next use.
std::array<bool, 4> lost{};
bool notification_extra = false;  // the notification channel was opened with request 70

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

// What is at the socket path when a connect failed with `error`. A file that is
// not a socket (a stale file, a folder made by mistake) is named, and left alone.
Failure connect_failure(int error, const char* path) {
    if (error == ENOENT) return {.cause = TOLVANEX_FAILURE_NO_SOCKET};
    struct stat info {};
    if (lstat(path, &info) == 0) {
        struct stat target = info;
        const bool followed = !S_ISLNK(info.st_mode) || stat(path, &target) == 0;
        if (followed && !S_ISSOCK(target.st_mode)) {
            return {.cause = TOLVANEX_FAILURE_NOT_A_SOCKET,
                    .owner = info.st_uid,
                    .type = static_cast<mode_t>(info.st_mode & S_IFMT)};
        }
    }
    if (error == ECONNREFUSED) return {.cause = TOLVANEX_FAILURE_REFUSED};
    return {.cause = TOLVANEX_FAILURE_OTHER, .error = error};
}

// Connects `fd` to the daemon and checks who listens; what went wrong, if anything.
Failure connect_to_daemon(int fd) {
    const sockaddr_un address = daemon_address();
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return connect_failure(errno, address.sun_path);
    }
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
        return {.cause = TOLVANEX_FAILURE_OTHER, .error = errno};
    }
    if (!trusted_uid(peer.uid))
        return {.cause = TOLVANEX_FAILURE_UNTRUSTED_PEER, .owner = peer.uid};
    return {};
}

// ---- Record transfers, with or without a time limit.

enum class Receipt { whole, timed_out, cut };

// A point on the monotonic clock in nanoseconds; none: no time limit. (The
// library takes nothing from the C++ runtime, so that C programs link it alone.)
using Deadline = std::optional<int64_t>;

constexpr int64_t kNanosecondsPerMs = 1000000;

int64_t now_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000 * kNanosecondsPerMs + now.tv_nsec;
}

Deadline deadline_from_now() {
    if (timeout_ms <= 0) return std::nullopt;
    return now_ns() + int64_t{timeout_ms} * kNanosecondsPerMs;
}

// Whether `fd` is ready for `events` (or has failed) before `deadline` passes.
// The wait is rounded up to whole milliseconds and checked against the clock
// again, so that a call never gives up before its limit.
bool ready_by(int fd, short events, int64_t deadline) {
    for (;;) {
        const int64_t left = std::max<int64_t>(deadline - now_ns(), 0);
        // At most about 4 s a step, so that the step fits 32 bits: a 64-bit
        // division is a large library call on the 32-bit players.
        const auto step = static_cast<uint32_t>(std::min<int64_t>(left, 4'000'000'000));
        constexpr auto kNsPerMs = static_cast<uint32_t>(kNanosecondsPerMs);
        const auto wait_ms = static_cast<int>((step + kNsPerMs - 1) / kNsPerMs);
        pollfd ready{fd, events, 0};
        const int polled = poll(&ready, 1, wait_ms);
        if (polled > 0 || (polled == 0 && left == 0)) return polled > 0;
        if (polled < 0 && errno != EINTR) return true;  // the transfer itself reports it
    }
}

ssize_t send_some(int fd, char* bytes, size_t size, int flags) {
    // MSG_NOSIGNAL: a daemon that went away must not kill a host program
    // that left SIGPIPE at its default.
    return send(fd, bytes, size, flags | MSG_NOSIGNAL);
}
ssize_t receive_some(int fd, char* bytes, size_t size, int flags) {
    return recv(fd, bytes, size, flags);
}

// Moves all `size` bytes with `step`, over short transfers and EINTR. Without a
// deadline each step blocks; with one, it waits for `events` first and never blocks.
Receipt transfer_all(int fd, char* bytes, size_t size, decltype(send_some)* step, short events,
                     const Deadline& deadline) {
    size_t done = 0;
    while (done < size) {
        if (deadline && !ready_by(fd, events, *deadline)) return Receipt::timed_out;
        const ssize_t n = step(fd, bytes + done, size - done, deadline ? MSG_DONTWAIT : 0);
        if (n < 0 && (errno == EINTR || (deadline && (errno == EAGAIN || errno == EWOULDBLOCK))))
            continue;
        if (n <= 0) return Receipt::cut;
        done += static_cast<size_t>(n);
    }
    return Receipt::whole;
}

// One request and its reply on `fd`, the two within one time limit. A failed
// send shows itself in the receive that follows.
Receipt exchange_within(int fd, DaemonMessage& message) {
    const Deadline deadline = deadline_from_now();
    char* bytes = reinterpret_cast<char*>(&message);
    if (transfer_all(fd, bytes, sizeof message, send_some, POLLOUT, deadline) ==
        Receipt::timed_out) {
        return Receipt::timed_out;
    }
    return transfer_all(fd, bytes, sizeof message, receive_some, POLLIN, deadline);
}

Receipt noted(Receipt receipt) {
    switch (receipt) {
        case Receipt::whole:
            last_call = {};
            break;
        case Receipt::timed_out:
            last_call = {.cause = TOLVANEX_FAILURE_TIMED_OUT, .waited_ms = timeout_ms};
            break;
        case Receipt::cut:
            last_call = {.cause = TOLVANEX_FAILURE_SHORT_REPLY};
            break;
    }
    if (receipt == Receipt::timed_out && timeout_handler) timeout_handler();
    return receipt;
}

bool connected(Channel channel) { return slot(channel) >= 0; }

// The connection is closed, not the channel: its next use opens it again.
void give_up_until_next_use(Channel channel) {
    close(slot(channel));
    slot(channel) = -1;
    lost[static_cast<size_t>(channel)] = true;
}

// One exchange on an open channel; false when no whole reply came. One that
// did not come in time gives the channel up (before the timeout handler runs).
bool exchange_in_time(Channel channel, DaemonMessage& message) {
    const Receipt receipt = exchange_within(slot(channel), message);
    if (receipt == Receipt::timed_out) give_up_until_next_use(channel);
    return noted(receipt) == Receipt::whole;
}

// Registration, whose reply is read and not examined. false when the channel
// was given up waiting for it.
bool register_on(Channel channel) {
    DaemonMessage message = request(TOLVANEX_REQ_REGISTER);
    message.param0 = static_cast<int32_t>(getpid()) + 1000;
    exchange_in_time(channel, message);
    return connected(channel);
}

}  // namespace

int& slot(Channel channel) { return slots[static_cast<size_t>(channel)]; }
int32_t& fourth_channel_tag() { return tag; }
int32_t& request17_no_reply() { return no_reply_to_17; }

void drop(Channel channel) {
    if (connected(channel)) close(slot(channel));
    slot(channel) = -1;
    lost[static_cast<size_t>(channel)] = false;
}

void post_record(Channel channel, const DaemonMessage& message) {
    // send_some only reads the bytes.
    char* bytes = const_cast<char*>(reinterpret_cast<const char*>(&message));
    const Receipt receipt =
        transfer_all(slot(channel), bytes, sizeof message, send_some, POLLOUT, deadline_from_now());
    if (receipt == Receipt::timed_out) give_up_until_next_use(channel);
    if (receipt != Receipt::cut) noted(receipt);
}

bool receive_record(int fd, DaemonMessage& message) {
    return transfer_all(fd, reinterpret_cast<char*>(&message), sizeof message, receive_some, POLLIN,
                        {}) == Receipt::whole;
}

Outcome exchange_on(Channel channel, DaemonMessage& message) {
    if (!is_open(channel)) return Outcome::closed;
    if (!exchange_in_time(channel, message)) return Outcome::failed_receive;
    return message.status == TOLVANEX_DAEMON_STATUS_OK ? Outcome::success : Outcome::failure_status;
}

// A channel already given up for a timeout keeps its way back.
Outcome exchange_or_drop(Channel channel, DaemonMessage& message) {
    const Outcome outcome = exchange_on(channel, message);
    if (outcome == Outcome::failed_receive && connected(channel)) drop(channel);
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
    return connected(channel);
}

// An open whose registration timed out failed for that reason.
bool opened(Channel channel) {
    if (connected(channel)) return true;
    last_open = last_call;
    return false;
}

bool open_notification(bool extra) {
    if (!open_announced(Channel::notification, TOLVANEX_REQ_NOTIFICATION, 1)) return false;
    notification_extra = extra;
    if (extra) exchange_unexamined(Channel::notification, TOLVANEX_REQ_NOTIFICATION_EXTRA, 1);
    return opened(Channel::notification);
}

// A channel given up after a timeout, opened again as it was first opened; it is
// tried again at each use until that succeeds.
void reopen(Channel channel) {
    switch (channel) {
        case Channel::control:
        case Channel::third:
            open_registered(channel);
            break;
        case Channel::notification:
            open_notification(notification_extra);
            break;
        case Channel::fourth:
            open_announced(channel, TOLVANEX_REQ_FOURTH_OPEN, fourth_channel_tag());
            break;
    }
    if (!connected(channel)) lost[static_cast<size_t>(channel)] = true;
}

}  // namespace

bool is_open(Channel channel) {
    if (!connected(channel) && lost[static_cast<size_t>(channel)]) reopen(channel);
    return connected(channel);
}

bool open_registered(Channel channel) {
    if (!open_into(channel)) return false;
    register_on(channel);
    return opened(channel);
}

bool open_announced(Channel channel, int32_t code, int32_t param0) {
    if (!open_into(channel)) return false;
    exchange_unexamined(channel, code, param0);
    if (connected(channel)) register_on(channel);
    return opened(channel);
}

void exchange_unexamined(Channel channel, int32_t code, int32_t param0) {
    if (!connected(channel)) return;
    DaemonMessage message = request(code);
    message.param0 = param0;
    exchange_in_time(channel, message);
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

namespace {

// The older view of an open's outcome, without the causes it did not have.
tolvanex_open_failure open_view(tolvanex_failure cause) {
    switch (cause) {
        case TOLVANEX_FAILURE_NONE:
            return TOLVANEX_OPEN_OK;
        case TOLVANEX_FAILURE_NO_SOCKET:
            return TOLVANEX_OPEN_NO_SOCKET;
        case TOLVANEX_FAILURE_NOT_A_SOCKET:
            return TOLVANEX_OPEN_NOT_A_SOCKET;
        case TOLVANEX_FAILURE_REFUSED:
            return TOLVANEX_OPEN_REFUSED;
        case TOLVANEX_FAILURE_UNTRUSTED_PEER:
            return TOLVANEX_OPEN_UNTRUSTED_PEER;
        case TOLVANEX_FAILURE_TIMED_OUT:
            return TOLVANEX_OPEN_TIMED_OUT;
        case TOLVANEX_FAILURE_SHORT_REPLY:
        case TOLVANEX_FAILURE_OTHER:
            break;
    }
    return TOLVANEX_OPEN_OTHER;
}

const char* file_type_name(mode_t type) {
    switch (type) {
        case S_IFREG:
            return "a regular file";
        case S_IFDIR:
            return "a folder";
        case S_IFIFO:
            return "a named pipe";
        case S_IFCHR:
            return "a character device";
        case S_IFBLK:
            return "a block device";
        case S_IFLNK:
            return "a symbolic link";
        default:
            return "a file";
    }
}

void describe(const Failure& failure, char* out, size_t size) {
    const char* path = tolvanex_daemon_socket();
    switch (failure.cause) {
        case TOLVANEX_FAILURE_NONE:
            static_cast<void>(std::snprintf(out, size, "the daemon socket %s answered", path));
            break;
        case TOLVANEX_FAILURE_NO_SOCKET:
            static_cast<void>(std::snprintf(out, size, "no daemon socket at %s", path));
            break;
        case TOLVANEX_FAILURE_NOT_A_SOCKET:
            static_cast<void>(std::snprintf(out, size, "%s is not a socket (%s owned by uid %u)",
                                            path, file_type_name(failure.type),
                                            static_cast<unsigned>(failure.owner)));
            break;
        case TOLVANEX_FAILURE_REFUSED:
            static_cast<void>(
                std::snprintf(out, size, "the daemon socket %s refuses connections", path));
            break;
        case TOLVANEX_FAILURE_UNTRUSTED_PEER:
            static_cast<void>(std::snprintf(
                out, size, "the daemon socket %s is served by uid %u, which is not trusted", path,
                static_cast<unsigned>(failure.owner)));
            break;
        case TOLVANEX_FAILURE_TIMED_OUT:
            static_cast<void>(std::snprintf(out, size,
                                            "the daemon on %s did not answer within %d ms", path,
                                            failure.waited_ms));
            break;
        case TOLVANEX_FAILURE_SHORT_REPLY:
            static_cast<void>(std::snprintf(
                out, size, "the daemon on %s ended the connection before a whole reply", path));
            break;
        case TOLVANEX_FAILURE_OTHER:
            static_cast<void>(std::snprintf(out, size, "cannot connect to the daemon socket %s: %s",
                                            path, std::strerror(failure.error)));
            break;
    }
}

}  // namespace

extern "C" enum tolvanex_open_failure tolvanex_last_open_failure(uint32_t* peer_uid) {
    if (peer_uid && last_open.cause == TOLVANEX_FAILURE_UNTRUSTED_PEER) {
        *peer_uid = last_open.owner;
    }
    return open_view(last_open.cause);
}

extern "C" char* tolvanex_describe_open_failure(char* out, size_t size) {
    if (out && size > 0) describe(last_open, out, size);
    return out;
}

extern "C" enum tolvanex_failure tolvanex_last_failure(void) { return last_call.cause; }

extern "C" char* tolvanex_describe_failure(char* out, size_t size) {
    if (out && size > 0) describe(last_call, out, size);
    return out;
}

extern "C" int tolvanex_set_timeout(int milliseconds) {
    if (milliseconds < 0) return 0;
    timeout_ms = milliseconds;
    return 1;
}

extern "C" void tolvanex_on_timeout(void (*handler)(void)) { timeout_handler = handler; }

extern "C" int tolvanex_open_channel(void) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        last_open = {.cause = TOLVANEX_FAILURE_OTHER, .error = errno};
    } else {
        last_open = connect_to_daemon(fd);
    }
    last_call = last_open;
    if (last_open.cause == TOLVANEX_FAILURE_NONE) return fd;
    if (fd >= 0) close(fd);
    return -1;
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
    return open_notification((flags & TOLVANEX_CLIENT_OPEN_NOTIFICATION_EXTRA) != 0) ? 1 : 0;
}

extern "C" int tolvanex_client_close(void) {
    drop(Channel::control);
    return 1;
}

extern "C" int tolvanex_notification_channel_fd(void) { return slot(Channel::notification); }
extern "C" int tolvanex_third_channel_fd(void) { return slot(Channel::third); }
extern "C" int tolvanex_fourth_channel_fd(void) { return slot(Channel::fourth); }

namespace {

// The library's channel whose slot holds `fd`, if any.
std::optional<Channel> channel_holding(int fd) {
    if (fd < 0) return std::nullopt;
    for (const Channel channel :
         {Channel::control, Channel::notification, Channel::third, Channel::fourth}) {
        if (slot(channel) == fd) return channel;
    }
    return std::nullopt;
}

}  // namespace

// On one of the library's channels a reply that does not come in time gives the
// channel up, as the library's own calls do, so that the late reply cannot
// reach a later request; a descriptor of the caller's own is the caller's.
extern "C" bool tolvanex_exchange_message(int fd, DaemonMessage* message) {
    if (const std::optional<Channel> channel = channel_holding(fd))
        return exchange_in_time(*channel, *message);
    return noted(exchange_within(fd, *message)) == Receipt::whole;
}

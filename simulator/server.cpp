// SPDX-License-Identifier: MIT
#include "server.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace simulator {
namespace {

constexpr size_t kBacklogBytes = Server::kBacklogRecords * DAEMON_MESSAGE_SIZE;
constexpr size_t kReceiveBytes = 4096;
// How long the listener rests at the descriptor limit when no connection closes.
constexpr auto kListenerRest = std::chrono::seconds(1);

void append(ByteQueue& output, const DaemonMessage& record) {
    output.append({reinterpret_cast<const char*>(&record), sizeof record});
}

bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

}  // namespace

Server::Server(Daemon& daemon, int listener, int stop_fd)
    : daemon_(daemon), listener_(listener), stop_fd_(stop_fd) {
    const int flags = fcntl(listener_, F_GETFL);
    if (flags >= 0) static_cast<void>(fcntl(listener_, F_SETFL, flags | O_NONBLOCK));
}

void Server::run() {
    while (serve_round()) {
    }
}

bool Server::serve_round(int max_wait_ms) {
    const Time now = std::chrono::steady_clock::now();
    const bool listening = now >= listener_rests_until_;
    fds_.clear();
    polled_.clear();
    fds_.push_back({stop_fd_, POLLIN, 0});
    fds_.push_back({listening ? listener_ : -1, POLLIN, 0});  // poll skips a negative descriptor
    for (const auto& [session, connection] : connections_) {
        const short reading = backlogged(connection) || connection.input_ended ? 0 : POLLIN;
        const short writing = connection.output.empty() ? 0 : POLLOUT;
        fds_.push_back({connection.fd.get(), static_cast<short>(reading | writing), 0});
        polled_.push_back(session);
    }
    if (poll(fds_.data(), fds_.size(), poll_timeout(max_wait_ms, now)) < 0) return errno == EINTR;
    if (fds_[0].revents) return false;
    if (fds_[1].revents & POLLIN) accept_pending();
    for (size_t i = 0; i < polled_.size(); ++i) {
        const short revents = fds_[i + 2].revents;
        if (revents == 0) continue;
        const int session = polled_[i];
        if (!serve_connection(session, connections_.at(session), revents)) {
            close_connection(session);
        }
    }
    send_pushes();
    return true;
}

size_t Server::queued_bytes(int session) const {
    const auto found = connections_.find(session);
    return found == connections_.end() ? 0 : found->second.output.size();
}

bool Server::backlogged(const Connection& connection) {
    return connection.output.size() >= kBacklogBytes;
}

int Server::poll_timeout(int max_wait_ms, Time now) const {
    int64_t wait = daemon_.ms_until_due();
    const auto limit = [&wait](int64_t bound) {
        if (bound >= 0 && (wait < 0 || bound < wait)) wait = bound;
    };
    limit(max_wait_ms);
    if (now < listener_rests_until_) {
        using std::chrono::ceil;
        limit(ceil<std::chrono::milliseconds>(listener_rests_until_ - now).count());
    }
    return wait < 0 ? -1 : static_cast<int>(std::min<int64_t>(wait, INT_MAX));
}

void Server::accept_pending() {
    for (;;) {
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            connections_.emplace(daemon_.open_session(), Connection{UniqueFd(fd), {}, {}});
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED) continue;
        // Anything but an empty queue is the descriptor limit or a shortage
        // like it: retrying at once would only spin.
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            listener_rests_until_ = std::chrono::steady_clock::now() + kListenerRest;
        }
        return;
    }
}

bool Server::serve_connection(int session, Connection& connection, short revents) {
    if (!backlogged(connection) && !connection.input_ended) {
        if ((revents & (POLLIN | POLLHUP | POLLERR)) && !receive(connection)) return false;
    } else if (revents & (POLLHUP | POLLERR)) {
        return false;  // the client has gone without reading its replies
    }
    if (!pump(session, connection)) return false;
    return !answered_all(connection);
}

bool Server::receive(Connection& connection) {
    char bytes[kReceiveBytes];
    const ssize_t n = recv(connection.fd.get(), bytes, sizeof bytes, 0);
    if (n < 0) return would_block();
    if (n == 0) {
        connection.input_ended = true;  // the client may still be reading
        return true;
    }
    connection.input.feed({bytes, static_cast<size_t>(n)});
    return true;
}

// A client that has sent all it will gets every reply before its connection closes.
bool Server::answered_all(const Connection& connection) {
    return connection.input_ended && !connection.input.has_record() && connection.output.empty();
}

// Serves the whole records received as far as the backlog allows and sends
// what the socket takes; again while sending makes room for more.
bool Server::pump(int session, Connection& connection) {
    for (;;) {
        serve_records(session, connection);
        const size_t queued = connection.output.size();
        if (!flush(connection)) return false;
        if (connection.output.size() == queued || !connection.input.has_record()) return true;
    }
}

bool Server::flush(Connection& connection) {
    while (!connection.output.empty()) {
        const std::string_view bytes = connection.output.front();
        const ssize_t n = send(connection.fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) return would_block();
        connection.output.consume(static_cast<size_t>(n));
    }
    return true;
}

// Pushes caused by a request follow its reply, so a status report never
// overtakes the answer to the request that changed the state.
void Server::serve_records(int session, Connection& connection) {
    DaemonMessage request;
    while (!backlogged(connection) && connection.input.next(request)) {
        if (const Reply reply = daemon_.handle(session, request)) append(connection.output, *reply);
        send_pushes();
    }
}

// A push to a backlogged connection is dropped; a failed send shows in that
// connection's own round.
void Server::send_pushes() {
    for (const Outgoing& push : daemon_.take_pushes()) {
        const auto found = connections_.find(push.session);
        if (found == connections_.end() || backlogged(found->second)) continue;
        append(found->second.output, push.record);
        static_cast<void>(flush(found->second));
    }
}

void Server::close_connection(int session) {
    connections_.erase(session);
    daemon_.close_session(session);
    listener_rests_until_ = {};  // a descriptor is free again
}

}  // namespace simulator

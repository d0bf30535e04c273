#include "server.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

namespace simulator {
namespace {

// A client that does not read its pushed records gets this much queued; later
// pushes are dropped. Replies are never dropped.
constexpr size_t kPushBacklog = size_t{64} * DAEMON_MESSAGE_SIZE;

void append(std::string& output, const DaemonMessage& record) {
    output.append(reinterpret_cast<const char*>(&record), sizeof record);
}

int poll_timeout(int64_t ms) {
    return ms < 0 ? -1 : static_cast<int>(std::min<int64_t>(ms, INT_MAX));
}

}  // namespace

void Server::run() {
    for (;;) {
        std::vector<pollfd> fds{{stop_fd_, POLLIN, 0}, {listener_, POLLIN, 0}};
        std::vector<int> sessions;
        for (const auto& [session, connection] : connections_) {
            const short events = connection.output.empty() ? POLLIN : POLLIN | POLLOUT;
            fds.push_back({connection.fd.get(), events, 0});
            sessions.push_back(session);
        }
        if (poll(fds.data(), fds.size(), poll_timeout(daemon_.ms_until_due())) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents) return;
        if (fds[1].revents & POLLIN) accept_connection();
        for (size_t i = 0; i < sessions.size(); ++i) {
            const short revents = fds[i + 2].revents;
            Connection& connection = connections_.at(sessions[i]);
            const bool alive = ((revents & (POLLIN | POLLHUP | POLLERR)) == 0 ||
                                receive(sessions[i], connection)) &&
                               ((revents & POLLOUT) == 0 || flush(connection));
            if (!alive) close_connection(sessions[i]);
        }
        send_pushes();
    }
}

void Server::accept_connection() {
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    connections_.emplace(daemon_.open_session(), Connection{Descriptor(fd), {}, {}});
}

bool Server::receive(int session, Connection& connection) {
    char bytes[4096];
    const ssize_t n = recv(connection.fd.get(), bytes, sizeof bytes, 0);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (n == 0) return false;
    connection.input.feed({bytes, static_cast<size_t>(n)});
    serve_records(session, connection);
    return flush(connection);
}

// Pushes caused by a request follow its reply, so a status report never
// overtakes the answer to the request that changed the state.
void Server::serve_records(int session, Connection& connection) {
    DaemonMessage request;
    while (connection.input.next(request)) {
        if (const Reply reply = daemon_.handle(session, request)) append(connection.output, *reply);
        send_pushes();
    }
}

void Server::send_pushes() {
    for (const Outgoing& push : daemon_.take_pushes()) {
        const auto found = connections_.find(push.session);
        if (found == connections_.end() || found->second.output.size() >= kPushBacklog) continue;
        append(found->second.output, push.record);
        flush(found->second);
    }
}

bool Server::flush(Connection& connection) {
    while (!connection.output.empty()) {
        const ssize_t n = send(connection.fd.get(), connection.output.data(),
                               connection.output.size(), MSG_NOSIGNAL);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        connection.output.erase(0, static_cast<size_t>(n));
    }
    return true;
}

void Server::close_connection(int session) {
    connections_.erase(session);
    daemon_.close_session(session);
}

}  // namespace simulator

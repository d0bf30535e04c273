// SPDX-License-Identifier: MIT
#include "fake_daemon.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "os/exact_io.h"
#include "os/unix_socket.h"

namespace test_support {

Reply Reply::with_status(int32_t status) {
    Reply reply;
    reply.message.status = status;
    return reply;
}
Reply Reply::none() {
    Reply reply;
    reply.silent = true;
    return reply;
}
Reply Reply::close_before() { return ok().cut(0); }
// Turns the echo off as well, since answer() would otherwise overwrite the value with the
// request's code.
Reply& Reply::code(int32_t value) {
    message.code = value;
    echo_code = false;
    return *this;
}
Reply& Reply::params(int32_t p0, int32_t p1, int32_t p2, int32_t p3) {
    message.param0 = p0;
    message.param1 = p1;
    message.param2 = p2;
    message.param3 = p3;
    return *this;
}
// Clears the whole field first, so a shorter text leaves nothing of an earlier one behind; a
// longer one is truncated to the field.
Reply& Reply::text(const std::string& value) {
    std::memset(message.text, 0, sizeof message.text);
    std::memcpy(message.text, value.data(), std::min(value.size(), sizeof message.text));
    return *this;
}
Reply& Reply::in_pieces(size_t bytes) {
    piece = bytes;
    return *this;
}
Reply& Reply::cut(long bytes) {
    cut_after = bytes;
    return *this;
}
Reply& Reply::stall_after(long bytes) {
    cut_after = bytes;
    stall = true;
    return *this;
}
Reply& Reply::after(std::chrono::milliseconds wait) {
    delay = wait;
    return *this;
}

FakeDaemon::FakeDaemon(std::string socket_path) : path_(std::move(socket_path)) {
    // Everything run() uses, this default included, must be in place before the thread starts at
    // the end.
    responder_ = [](int, const DaemonMessage&) { return Reply::ok(); };
    ::unlink(path_.c_str());
    // Binding to a path that already exists fails, so a socket file left there has to be removed
    // first.
    listener_ = os::listen_unix(path_);
    if (!listener_) {
        throw std::runtime_error("fake daemon cannot listen on " + path_ + ": " + strerror(errno));
    }
    // Non-blocking, so that run() can drain the pipe until it is empty without getting stuck.
    std::optional<os::Pipe> wake = os::make_pipe(O_NONBLOCK);
    if (!wake) throw std::runtime_error("pipe failed");
    wake_read_ = std::move(wake->read);
    wake_write_ = std::move(wake->write);
    thread_ = std::thread([this] { run(); });
}

FakeDaemon::~FakeDaemon() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // The thread may be in a poll without a timeout and would not notice stopping_ by itself; the
    // join would then never return.
    wake();
    thread_.join();
    ::unlink(path_.c_str());
}

void FakeDaemon::wake() {
    const char byte = 1;
    // A failed write to a full pipe does no harm: bytes are already waiting there, and one is
    // enough to end the poll.
    [[maybe_unused]] ssize_t ignored = ::write(wake_write_.get(), &byte, 1);
}

void FakeDaemon::script(int connection, std::vector<Reply> replies) {
    std::lock_guard lock(mutex_);
    auto found = connections_.find(connection);
    // A script for a connection still to come is parked under its number, and accept_one() hands
    // it over. script(1, ...) before any connect thus goes to the second client.
    auto& queue = found != connections_.end() ? found->second.script : pending_scripts_[connection];
    queue.insert(queue.end(), replies.begin(), replies.end());
}

// The responder is called with mutex_ held, so it must not call back into methods of this object
// that lock it: that would deadlock.
void FakeDaemon::set_responder(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

void FakeDaemon::accept_only(int count) {
    {
        std::lock_guard lock(mutex_);
        // Counts all connections since the start: with two already accepted, a limit of 1 closes
        // the listener on the thread's next turn.
        accept_limit_ = count;
    }
    wake();  // the daemon's thread closes the listener, never this one
}

void FakeDaemon::push(int connection, const DaemonMessage& record) {
    {
        std::lock_guard lock(mutex_);
        // Sent by the daemon's thread between replies, so it cannot land in the middle of one sent
        // in pieces. It is dropped if the connection is not open by then.
        pushes_.emplace_back(connection, record);
    }
    wake();
}

void FakeDaemon::close_connection(int connection) {
    {
        std::lock_guard lock(mutex_);
        closes_.push_back(connection);
    }
    wake();
    // Wait until the thread has done it, so the test knows the peer is gone.
    std::unique_lock lock(mutex_);
    // run() empties closes_ even for an unknown number, so the wait ends for that too; after five
    // seconds it gives up silently.
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return closes_.empty(); });
}

void FakeDaemon::reset_at_next_request(int connection) {
    std::lock_guard lock(mutex_);
    auto found = connections_.find(connection);
    if (found != connections_.end()) {
        found->second.reset_pending = true;
    } else {
        pending_resets_[connection] = true;
    }
}

int FakeDaemon::connection_count() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

std::vector<DaemonMessage> FakeDaemon::records(int connection) const {
    std::lock_guard lock(mutex_);
    std::vector<DaemonMessage> result;
    auto found = connections_.find(connection);
    if (found == connections_.end()) return result;
    const std::string& bytes = found->second.bytes;
    // Stops before an incomplete record at the end: two and a half records received give two. The
    // entry outlives its socket, so this works after a close too.
    for (size_t at = 0; at + DAEMON_MESSAGE_SIZE <= bytes.size(); at += DAEMON_MESSAGE_SIZE) {
        DaemonMessage record;
        std::memcpy(&record, bytes.data() + at, sizeof record);
        result.push_back(record);
    }
    return result;
}

size_t FakeDaemon::bytes_received(int connection) const {
    std::lock_guard lock(mutex_);
    auto found = connections_.find(connection);
    return found == connections_.end() ? 0 : found->second.bytes.size();
}

bool FakeDaemon::wait_for_records(int connection, size_t count,
                                  std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        auto found = connections_.find(connection);
        // A connection not yet accepted counts as not there yet, so a test may start waiting
        // before its client connects.
        return found != connections_.end() &&
               found->second.bytes.size() >= count * DAEMON_MESSAGE_SIZE;
    });
}

bool FakeDaemon::wait_for_answers(int connection, size_t count,
                                  std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        auto found = connections_.find(connection);
        return found != connections_.end() && found->second.replies_sent >= count;
    });
}

bool FakeDaemon::wait_for_connections(int count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return accepted_ >= count; });
}

// Each turn carries out queued orders under the lock, builds the poll list afresh, waits unlocked,
// then accepts and serves. Pushes go before closes, so a record pushed just before
// close_connection() is still sent.
void FakeDaemon::run() {
    for (;;) {
        std::vector<pollfd> fds{{wake_read_.get(), POLLIN, 0}};
        std::vector<int> indexes;
        {
            std::unique_lock lock(mutex_);
            if (stopping_) return;
            for (auto& [connection, fd] : pushes_) {
                auto found = connections_.find(connection);
                if (found != connections_.end() && found->second.fd) {
                    ::send(found->second.fd.get(), &fd, sizeof fd, MSG_NOSIGNAL);
                }
            }
            pushes_.clear();
            for (int connection : closes_) {
                auto found = connections_.find(connection);
                if (found != connections_.end()) found->second.fd.reset();
            }
            if (!closes_.empty()) {
                closes_.clear();
                changed_.notify_all();
            }
            // Catches a limit set after enough connections had been accepted; accept_one() handles
            // the one that reaches it.
            if (accept_limit_ >= 0 && accepted_ >= accept_limit_) listener_.reset();
            if (listener_) fds.push_back({listener_.get(), POLLIN, 0});
            for (auto& [index, connection] : connections_) {
                if (!connection.fd) continue;
                fds.push_back({connection.fd.get(), POLLIN, 0});
                // Runs parallel to the connection part of fds. With the listener open and
                // connections 0 and 2 alive, fds is wake, listener, 0, 2 and indexes is 0, 2.
                indexes.push_back(index);
            }
        }
        // No timeout: an order that needs action now must be followed by wake(). An interrupted
        // wait just leads to another turn.
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
        if (fds[0].revents) {
            char drain[64];
            // Several wakes collapse into one turn. None is lost, because an order is queued
            // before its byte is written and the next turn reads the queues.
            while (::read(wake_read_.get(), drain, sizeof drain) > 0) {
            }
        }
        // Connections start at slot 2 while the listener is polled, at slot 1 once it is closed.
        size_t next = 1;
        if (fds.size() > next && fds[next].fd == listener_.get()) {
            if (fds[next].revents) accept_one();
            ++next;
        }
        for (size_t i = 0; i < indexes.size(); ++i) {
            if (fds[next + i].revents) serve(indexes[i]);
        }
    }
}

void FakeDaemon::accept_one() {
    const int fd = accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::lock_guard lock(mutex_);
    // The number is the count before this connection, so the first is 0. Script and reset flag
    // move in under the same lock, before any request can be read.
    Connection& connection = connections_[accepted_];
    connection.fd.reset(fd);
    connection.script = std::move(pending_scripts_[accepted_]);
    pending_scripts_.erase(accepted_);
    connection.reset_pending = pending_resets_[accepted_];
    pending_resets_.erase(accepted_);
    ++accepted_;
    // Done before the waiters are told, so a test that has waited for the last allowed connection
    // finds the listener closed.
    if (accept_limit_ >= 0 && accepted_ >= accept_limit_) listener_.reset();  // refuse the rest
    changed_.notify_all();
}

// Takes what one recv yields, chooses replies for the records it completes under the lock, and
// sends them after releasing it.
void FakeDaemon::serve(int index) {
    char buffer[4096];
    int fd;
    {
        std::lock_guard lock(mutex_);
        Connection& connection = connections_[index];
        if (connection.reset_pending) {
            // A stream socket closed with bytes unread resets its peer.
            const linger abort{1, 0};
            setsockopt(connection.fd.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            connection.fd.reset();
            changed_.notify_all();
            return;
        }
        fd = connection.fd.get();
    }
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    std::vector<std::pair<DaemonMessage, Reply>> due;
    Connection* served = nullptr;
    {
        std::lock_guard lock(mutex_);
        Connection& connection = connections_[index];
        // Stays valid without the lock: a std::map does not move its elements, and none is erased
        // from this one.
        served = &connection;
        // An orderly end and an error are treated alike; the bytes received so far remain
        // readable.
        if (n <= 0) {
            connection.fd.reset();
            changed_.notify_all();
            return;
        }
        // A record becomes visible to the test together with the choice of its
        // reply, so a script given after waiting for it applies to later ones.
        connection.bytes.append(buffer, static_cast<size_t>(n));
        // The number answered also marks where the next record starts. With one answered and two
        // and a half received, the second is taken and the half waits for more bytes.
        while ((connection.answered + 1) * DAEMON_MESSAGE_SIZE <= connection.bytes.size()) {
            DaemonMessage request;
            std::memcpy(&request,
                        connection.bytes.data() + connection.answered * DAEMON_MESSAGE_SIZE,
                        sizeof request);
            ++connection.answered;
            due.emplace_back(request, next_reply(connection, index, request));
        }
        changed_.notify_all();
    }
    // Outside the lock, because answer() sleeps and locks mutex_ itself. The test can go on
    // meanwhile, but other connections wait for this one's delays.
    for (auto& [request, reply] : due) answer(*served, request, reply);
}

// The caller holds mutex_. A silent reply uses up its place in the script like any other.
Reply FakeDaemon::next_reply(Connection& connection, int index, const DaemonMessage& request) {
    if (connection.script.empty()) return responder_(index, request);
    Reply reply = connection.script.front();
    connection.script.pop_front();
    return reply;
}

void FakeDaemon::answer(Connection& connection, const DaemonMessage& request, Reply reply) {
    // An earlier reply of the same batch may have closed the connection; the remaining ones are
    // then dropped and not counted.
    if (reply.silent || !connection.fd) return;
    if (reply.echo_code) reply.message.code = request.code;
    std::this_thread::sleep_for(reply.delay);
    const char* bytes = reinterpret_cast<const char*>(&reply.message);
    // cut(10) sends ten bytes and closes, cut(0) closes without sending, and a cut beyond the
    // record sends it whole and still closes.
    const size_t limit = reply.cut_after < 0
                             ? sizeof reply.message
                             : std::min(sizeof reply.message, static_cast<size_t>(reply.cut_after));
    for (size_t sent = 0; sent < limit;) {
        // A piece of 0 is raised to 1, since the loop would otherwise make no progress.
        const size_t chunk = std::min(std::max<size_t>(reply.piece, 1), limit - sent);
        // MSG_NOSIGNAL turns a vanished peer into an error here instead of a SIGPIPE that could
        // end the test process.
        const ssize_t n = ::send(connection.fd.get(), bytes + sent, chunk, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
        if (reply.piece < sizeof reply.message) {
            // Gives the client a chance to read each piece separately instead of finding them
            // merged.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    std::lock_guard lock(mutex_);
    // Counted even if the sending broke off, and in the same locked step as the close, so a test
    // that sees the count also sees the connection's final state.
    ++connection.replies_sent;
    if (reply.cut_after >= 0 && !reply.stall) connection.fd.reset();
    changed_.notify_all();
}

bool send_record(int fd, const DaemonMessage& record) {
    return os::write_all(fd, &record, sizeof record);
}

bool receive_record(int fd, DaemonMessage& record,
                    std::optional<std::chrono::milliseconds> patience) {
    return os::read_exactly(fd, &record, sizeof record, patience);
}

DaemonMessage make_record(int32_t code, int32_t p0, int32_t p1, int32_t p2, int32_t p3,
                          const std::string& text, int32_t status) {
    // Zeroed first, so the text field has no stray bytes after a short text and a bytewise
    // comparison is meaningful.
    DaemonMessage record{};
    record.code = code;
    record.status = status;
    record.param0 = p0;
    record.param1 = p1;
    record.param2 = p2;
    record.param3 = p3;
    std::memcpy(record.text, text.data(), std::min(text.size(), sizeof record.text));
    return record;
}

std::string describe_difference(const DaemonMessage& expected, const DaemonMessage& actual) {
    const auto* e = reinterpret_cast<const unsigned char*>(&expected);
    const auto* a = reinterpret_cast<const unsigned char*>(&actual);
    std::ostringstream out;
    for (size_t i = 0; i < sizeof expected; ++i) {
        if (e[i] != a[i]) {
            // The casts print numbers rather than characters, as in "byte 0: expected 5, got 7; ".
            out << "byte " << i << ": expected " << int(e[i]) << ", got " << int(a[i]) << "; ";
        }
    }
    return out.str();
}

}  // namespace test_support

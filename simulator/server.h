// SPDX-License-Identifier: MIT
// The daemon's socket side: one thread polls the listening socket, every
// connection and a stop descriptor, and moves whole records between the
// connections and the Daemon. Each connection is served on its own; its
// replies leave in the order of its requests.
//
// No client can hold up the others or grow the daemon: a round reads at most
// one buffer from each connection; a connection with kBacklogRecords records
// waiting to be sent is not read from, and gets no pushes, until its socket
// takes some. A client that ends its input (shutdown) still gets the
// replies to all it sent; its connection closes once they have left. Every pending connection is
// accepted in a round; at the descriptor limit the listener rests until a connection closes (or a
// second has passed, for a descriptor freed elsewhere), while the connected clients are served on.
#pragma once

#include <poll.h>

#include <chrono>
#include <map>
#include <vector>

#include "byte_queue.h"
#include "daemon.h"
#include "os/unique_fd.h"
#include "record_assembler.h"

namespace simulator {

using os::UniqueFd;

class Server {
  public:
    static constexpr size_t kBacklogRecords = 64;

    // `listener`: a listening AF_UNIX stream socket; the server makes it
    // non-blocking. The loop ends when `stop_fd` becomes readable.
    Server(Daemon& daemon, int listener, int stop_fd);

    void run();
    // One round: waits until a descriptor is ready, something is due or
    // `max_wait_ms` has passed (-1: no limit), and serves what is ready.
    // false when serving is to end.
    bool serve_round(int max_wait_ms = -1);

    size_t connection_count() const { return connections_.size(); }
    // Bytes of replies and pushes that the session's socket has not taken yet.
    size_t queued_bytes(int session) const;

  private:
    using Time = std::chrono::steady_clock::time_point;

    struct Connection {
        UniqueFd fd;
        RecordAssembler input;
        ByteQueue output;
        bool input_ended = false;  // the client shut its sending side (or closed)
    };

    static bool backlogged(const Connection& connection);
    int poll_timeout(int max_wait_ms, Time now) const;
    void accept_pending();
    // Each of these is false when the connection has ended.
    bool serve_connection(int session, Connection& connection, short revents);
    static bool receive(Connection& connection);
    static bool answered_all(const Connection& connection);
    bool pump(int session, Connection& connection);
    static bool flush(Connection& connection);
    void serve_records(int session, Connection& connection);
    void send_pushes();
    void close_connection(int session);

    Daemon& daemon_;
    int listener_;
    int stop_fd_;
    Time listener_rests_until_{};
    std::map<int, Connection> connections_;  // by session
    std::vector<pollfd> fds_;                // this round's: stop, listener, then connections
    std::vector<int> polled_;                // the sessions of fds_[2...]
};

}  // namespace simulator

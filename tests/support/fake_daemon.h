// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "os/unique_fd.h"
#include "tolvanex/daemon_message.h"

namespace test_support {

// One scripted answer of the fake daemon to one request.
struct Reply {
    DaemonMessage message{};
    bool echo_code = true;               // reply code = the request's code (unless code() sets one)
    size_t piece = DAEMON_MESSAGE_SIZE;  // bytes per write: 1 sends the reply a byte at a time
    long cut_after = -1;  // close the connection after this many bytes of the reply (0: before it)
    bool stall = false;   // after cut_after bytes keep the connection open and say nothing more
    bool silent = false;  // send nothing, keep the connection: "no reply" or "never answers"
    std::chrono::milliseconds delay{0};  // stall before answering

    static Reply ok() { return with_status(DAEMON_STATUS_OK); }
    static Reply with_status(int32_t status);
    static Reply none();          // silent
    static Reply close_before();  // the connection closes instead of answering
    Reply& code(int32_t value);
    Reply& params(int32_t p0, int32_t p1 = 0, int32_t p2 = 0, int32_t p3 = 0);
    Reply& text(const std::string& value);  // up to 512 bytes, no NUL added when 512
    Reply& in_pieces(size_t bytes);
    Reply& cut(long bytes);
    Reply& stall_after(long bytes);  // sends the first `bytes`, then nothing, connection open
    Reply& after(std::chrono::milliseconds wait);
};

// A real AF_UNIX stream server on its own thread, standing in for the player
// daemon. It accepts several connections (numbered 0, 1, ... in the order
// accepted), records every byte each one sends and answers each whole request
// record from that connection's script; an empty script answers with the
// responder, by default a success reply that echoes the request's code.
class FakeDaemon {
  public:
    using Responder = std::function<Reply(int connection, const DaemonMessage& request)>;

    explicit FakeDaemon(std::string socket_path);
    ~FakeDaemon();
    FakeDaemon(const FakeDaemon&) = delete;
    FakeDaemon& operator=(const FakeDaemon&) = delete;

    // Replies for the next requests of `connection`, in order (appended).
    void script(int connection, std::vector<Reply> replies);
    void set_responder(Responder responder);
    // After `count` accepted connections the daemon stops listening: later
    // connects are refused.
    void accept_only(int count);
    // Sends a record that no request asked for.
    void push(int connection, const DaemonMessage& record);
    // The daemon's end of a connection goes away.
    void close_connection(int connection);
    // When the next request arrives on `connection` the daemon drops the
    // connection unread, with SO_LINGER 0: the client sees the connection reset
    // (ECONNRESET) rather than an orderly end.
    void reset_at_next_request(int connection);

    int connection_count() const;
    std::vector<DaemonMessage> records(int connection) const;
    size_t bytes_received(int connection) const;
    // Waits until `connection` has sent `count` whole records.
    bool wait_for_records(int connection, size_t count,
                          std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Waits until the daemon has answered `count` requests of `connection` (sent
    // or tried to send each reply; silent ones do not count).
    bool wait_for_answers(int connection, size_t count,
                          std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    bool wait_for_connections(int count,
                              std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    const std::string& path() const { return path_; }

  private:
    struct Connection {
        os::UniqueFd fd;
        std::string bytes;  // everything received
        size_t answered = 0;
        size_t replies_sent = 0;
        bool reset_pending = false;
        std::deque<Reply> script;
    };

    void run();
    void accept_one();
    void serve(int index);
    Reply next_reply(Connection& connection, int index, const DaemonMessage& request);
    void answer(Connection& connection, const DaemonMessage& request, Reply reply);
    void wake();

    std::string path_;
    os::UniqueFd listener_;
    os::UniqueFd wake_read_, wake_write_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<int, Connection> connections_;
    std::map<int, std::deque<Reply>> pending_scripts_;  // for connections not yet accepted
    std::vector<std::pair<int, DaemonMessage>> pushes_;
    std::vector<int> closes_;
    std::map<int, bool> pending_resets_;  // for connections not yet accepted
    Responder responder_;
    int accepted_ = 0;
    int accept_limit_ = -1;
    bool stopping_ = false;
    std::thread thread_;
};

// One whole record to or from a stream socket; false when the peer has gone
// (or, receiving, when no byte comes for `patience`).
bool send_record(int fd, const DaemonMessage& record);
bool receive_record(int fd, DaemonMessage& record,
                    std::optional<std::chrono::milliseconds> patience = std::nullopt);

// A record built from its fields, for comparing with what a client sent.
DaemonMessage make_record(int32_t code, int32_t p0 = 0, int32_t p1 = 0, int32_t p2 = 0,
                          int32_t p3 = 0, const std::string& text = "", int32_t status = 0);
// Readable difference of two records ("" when byte-equal), for test messages.
std::string describe_difference(const DaemonMessage& expected, const DaemonMessage& actual);

}  // namespace test_support

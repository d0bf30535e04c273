// The daemon's socket side: one thread polls the listening socket, every
// connection and a stop descriptor, and moves whole records between the
// connections and the Daemon. Each connection is served on its own; its
// replies leave in the order of its requests.
#pragma once

#include <map>
#include <string>

#include "daemon.h"
#include "descriptor.h"
#include "record_assembler.h"

namespace simulator {

class Server {
  public:
    // `listener`: a listening AF_UNIX stream socket. The loop ends when
    // `stop_fd` becomes readable.
    Server(Daemon& daemon, int listener, int stop_fd)
        : daemon_(daemon), listener_(listener), stop_fd_(stop_fd) {}

    void run();

  private:
    struct Connection {
        Descriptor fd;
        RecordAssembler input;
        std::string output;  // bytes not yet taken by the socket
    };

    void accept_connection();
    // false when the connection has ended.
    bool receive(int session, Connection& connection);
    void serve_records(int session, Connection& connection);
    void send_pushes();
    static bool flush(Connection& connection);
    void close_connection(int session);

    Daemon& daemon_;
    int listener_;
    int stop_fd_;
    std::map<int, Connection> connections_;  // by session
};

}  // namespace simulator

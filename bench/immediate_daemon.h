// SPDX-License-Identifier: MIT
// A daemon that answers every request record at once, so that what a
// benchmark measures is the client's side of the socket and nothing else.
#pragma once

#include <sys/types.h>

#include <string>

namespace bench {

// Listens on a Unix stream socket at `path` from a process of its own (as the
// real daemon is another process, every exchange switches between two), and
// serves each connection on a thread of its own: every whole 536-byte record
// is answered with one record that carries the request's code, status 100,
// fixed parameters and a short text. Make it before the caller starts threads.
class ImmediateDaemon {
  public:
    // `cpu`: the CPU its process runs on; -1 leaves that to the scheduler.
    ImmediateDaemon(std::string path, int cpu);
    ~ImmediateDaemon();  // ends the process, removes the socket
    ImmediateDaemon(const ImmediateDaemon&) = delete;
    ImmediateDaemon& operator=(const ImmediateDaemon&) = delete;

    bool listening() const { return pid_ > 0; }

  private:
    std::string path_;
    pid_t pid_ = -1;
};

// One whole record out and one whole record back on `fd`, as the client
// library exchanges them; false when the connection failed.
bool round_trip(int fd, void* record);

}  // namespace bench

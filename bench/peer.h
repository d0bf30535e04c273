// The serial peer's side of a program: the program runs with its standard
// input and output on a pipe pair or on a pseudo-terminal (canonical input,
// no echo, raw output, as the bridge's serial line), and the peer sends it
// lines and reads its replies with plain blocking calls.
#pragma once

#include <sys/types.h>

#include <array>
#include <string>
#include <string_view>

namespace bench {

enum class Line { pipe, pty };

// The bridge raises itself to SCHED_RR with this priority at start-up; its
// floors are measured in the same class, so the comparison is like for like.
inline constexpr int kBridgePriority = 5;
enum class Scheduling { inherited, as_bridge };

class Peer {
  public:
    // Starts `program` (no arguments) in `folder` on `cpu` (-1: any), its
    // standard error on /dev/null.
    Peer(const std::string& program, const std::string& folder, Line line, int cpu,
         Scheduling scheduling = Scheduling::inherited);
    ~Peer();  // kills and reaps the program
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    bool send(std::string_view bytes) const;
    // Reads until a line end has come; the bytes read, or "" when the program
    // ended first. Each frame the bridge writes ends with one.
    std::string_view read_line();
    // One line out, one framed line back.
    bool exchange(std::string_view line) { return send(line) && !read_line().empty(); }

  private:
    int to_program_ = -1;
    int from_program_ = -1;
    pid_t pid_ = -1;
    std::array<char, 8192> buffer_{};
};

// While it lives, the calling thread runs in the bridge's scheduling class
// (where the system allows it), as the bridge does when it makes requests.
class BridgeScheduling {
  public:
    BridgeScheduling();
    ~BridgeScheduling();
    BridgeScheduling(const BridgeScheduling&) = delete;
    BridgeScheduling& operator=(const BridgeScheduling&) = delete;

  private:
    bool changed_ = false;
};

// The peak resident memory of a running process in KiB (VmHWM), or -1.
long peak_resident_kib(pid_t pid);

}  // namespace bench

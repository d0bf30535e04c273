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

class Peer {
  public:
    // Starts `program` (no arguments) in `folder` on `cpu` (-1: any), its
    // standard error on /dev/null.
    Peer(const std::string& program, const std::string& folder, Line line, int cpu);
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

// The peak resident memory of a running process in KiB (VmHWM), or -1.
long peak_resident_kib(pid_t pid);

}  // namespace bench

// SPDX-License-Identifier: MIT
#include "write_capture.h"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <stdexcept>

#include "os/process.h"

namespace test_support {

WriteCapture::WriteCapture(int fd) : fd_(fd), saved_(dup(fd)) {
    int ends[2];
    if (!saved_ || socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) != 0) {
        throw std::runtime_error("cannot capture descriptor");
    }
    reader_.reset(ends[0]);
    dup2(ends[1], fd_);
    close(ends[1]);
}

WriteCapture::~WriteCapture() { restore(); }

void WriteCapture::restore() {
    // writes() restores before the destructor does, so the second call must find nothing to do.
    if (!saved_) return;
    dup2(saved_.get(), fd_);
    saved_.reset();
}

std::vector<std::string> WriteCapture::writes() {
    restore();
    std::vector<std::string> packets;
    std::array<char, 65536> packet;
    for (;;) {
        const ssize_t n = recv(reader_.get(), packet.data(), packet.size(), MSG_DONTWAIT);
        if (n <= 0) break;  // nothing more, or every writer gone
        packets.emplace_back(packet.data(), static_cast<size_t>(n));
    }
    return packets;
}

ChildOutput run_in_child(const std::function<int()>& body, int input) {
    WriteCapture out(1);
    WriteCapture err(2);
    const pid_t pid = os::fork_running([&] {
        if (input >= 0) dup2(input, 0);
        return body();
    });
    if (pid < 0) throw std::runtime_error("fork");
    // writes() does not wait for data, so the child must have ended before the captures are read.
    const int status = *os::wait_for(pid);
    ChildOutput output{out.writes(), err.writes(), status};
    return output;
}

}  // namespace test_support

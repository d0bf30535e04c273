// A stand-in daemon that runs as another user than the test (needs root).
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "tolvanex/daemon_message.h"

namespace test_support {

inline constexpr uid_t kNobody = 65534;

// A child process that listens on "dozizuze" as nobody (the test must run as
// root), answers each whole record with itself, and counts the bytes the client
// sends on its one connection. Ready once constructed.
class NobodyDaemon {
  public:
    NobodyDaemon() {
        if (pipe(report_) != 0) return;
        pid_ = fork();
        if (pid_ == 0) serve(report_[1]);
        close(report_[1]);
        char ready = 0;
        [[maybe_unused]] const ssize_t got = read(report_[0], &ready, 1);
    }
    ~NobodyDaemon() {
        close(report_[0]);
        exit_status();
    }
    NobodyDaemon(const NobodyDaemon&) = delete;
    NobodyDaemon& operator=(const NobodyDaemon&) = delete;

    // Once the client has closed its connection: the bytes it sent, or -1.
    long bytes_received() const {
        long total = -1;
        return read(report_[0], &total, sizeof total) == sizeof total ? total : -1;
    }

    // Once the client has closed its connection: the child's exit status (2: it
    // could not listen as nobody).
    int exit_status() {
        if (pid_ > 0) {
            waitpid(pid_, &status_, 0);
            pid_ = -1;
        }
        return WEXITSTATUS(status_);
    }

  private:
    [[noreturn]] static void serve(int report) {
        const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, "dozizuze");
        // The peer credentials a client sees are those of the process that listens.
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            setresgid(kNobody, kNobody, kNobody) != 0 ||
            setresuid(kNobody, kNobody, kNobody) != 0 || listen(listener, 4) != 0 ||
            write(report, "r", 1) != 1) {
            _exit(2);
        }
        const int connection = accept(listener, nullptr, nullptr);
        char buffer[DAEMON_MESSAGE_SIZE] = {};
        long total = 0;
        for (ssize_t n; (n = read(connection, buffer, sizeof buffer)) > 0;) {
            total += n;
            if (total % DAEMON_MESSAGE_SIZE == 0) {  // answer, so a trusting client goes on
                [[maybe_unused]] ssize_t sent = write(connection, buffer, sizeof buffer);
            }
        }
        [[maybe_unused]] ssize_t ignored = write(report, &total, sizeof total);
        _exit(0);
    }

    int report_[2] = {-1, -1};
    pid_t pid_ = -1;
    int status_ = 0;
};

}  // namespace test_support

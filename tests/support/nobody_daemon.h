// SPDX-License-Identifier: MIT
// A stand-in daemon that runs as another user than the test (needs root).
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

#include "os/exact_io.h"
#include "os/process.h"
#include "os/unix_socket.h"
#include "temp_dir.h"
#include "tolvanex/daemon_message.h"

namespace test_support {

inline constexpr uid_t kNobody = 65534;

// A child process that listens on "dozizuze" as nobody (the test must run as
// root), answers each whole record with itself, and counts the bytes the client
// sends on its one connection. Ready once constructed.
class NobodyDaemon {
  public:
    NobodyDaemon() {
        std::optional<os::Pipe> report = os::make_pipe();
        if (!report) return;
        report_ = std::move(report->read);
        pid_ = os::fork_running([&] { return serve(report->write.get()); });
        report->write.reset();  // a child that fails before it is ready ends the wait
        char ready = 0;
        [[maybe_unused]] const ssize_t got = read(report_.get(), &ready, 1);
    }
    ~NobodyDaemon() {
        report_.reset();
        exit_status();
    }
    NobodyDaemon(const NobodyDaemon&) = delete;
    NobodyDaemon& operator=(const NobodyDaemon&) = delete;

    // Once the client has closed its connection: the bytes it sent, or -1.
    long bytes_received() const {
        long total = -1;
        return os::read_exactly(report_.get(), &total, sizeof total) ? total : -1;
    }

    // Once the client has closed its connection: the child's exit status (2: it
    // could not listen as nobody).
    int exit_status() {
        if (pid_ > 0) {
            status_ = *os::wait_for(pid_);
            pid_ = -1;
        }
        return status_;
    }

  private:
    static int serve(int report) {
        const os::UniqueFd listener = os::bind_unix("dozizuze");
        // The peer credentials a client sees are those of the process that listens.
        if (!listener || setresgid(kNobody, kNobody, kNobody) != 0 ||
            setresuid(kNobody, kNobody, kNobody) != 0 || listen(listener.get(), 4) != 0 ||
            write(report, "r", 1) != 1) {
            return 2;
        }
        const os::UniqueFd connection(accept(listener.get(), nullptr, nullptr));
        char buffer[DAEMON_MESSAGE_SIZE] = {};
        long total = 0;
        for (ssize_t n; (n = os::read_some(connection.get(), buffer, sizeof buffer)) > 0;) {
            total += n;
            if (total % DAEMON_MESSAGE_SIZE == 0) {  // answer, so a trusting client goes on
                [[maybe_unused]] const bool sent =
                    os::write_all(connection.get(), buffer, sizeof buffer);
            }
        }
        return os::write_all(report, &total, sizeof total) ? 0 : 1;
    }

    os::UniqueFd report_;
    pid_t pid_ = -1;
    int status_ = 0;
};

// A test in a fresh folder with a NobodyDaemon serving there; skipped unless
// the test runs as root, the one user who may start it as another.
class NobodyDaemonTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "running a daemon under another user id needs root";
        daemon_.emplace();
    }
    NobodyDaemon& daemon() { return *daemon_; }

  private:
    TempDir dir_;
    std::optional<NobodyDaemon> daemon_;
};

}  // namespace test_support

// SPDX-License-Identifier: MIT
// What the bridge inherits and what it hands on: standard input and output
// left non-blocking by a parent (O_NONBLOCK on a shared pipe is shared with
// every child) are served whole, and none of its own descriptors would pass to
// a program it started.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "bridge_harness.h"
#include "descriptors.h"
#include "os/exact_io.h"

using namespace bridge_test;
using namespace std::chrono_literals;

namespace {

constexpr int kFraming = 1;
const std::string kLongRevision(500, 'r');

Reply long_revision(int connection, const DaemonMessage& request) {
    if (request.code == REQ_GET_REVISION) return Reply::ok().text(kLongRevision);
    return catalogue(connection, request);
}

// The bridge with its standard input and output on pipes whose open files are
// non-blocking; the test writes `input()` and reads `output()`.
class NonBlockingLine {
  public:
    NonBlockingLine() {
        dir_.write("zerizar.ini", "serial_protocol_version=" + std::to_string(kFraming) + "\n");
        daemon_.set_responder(long_revision);
        std::optional<os::Pipe> in = os::make_pipe();
        std::optional<os::Pipe> out = os::make_pipe();
        if (!in || !out) throw std::runtime_error("pipe failed");
        fcntl(in->read.get(), F_SETFL, O_NONBLOCK);
        fcntl(out->write.get(), F_SETFL, O_NONBLOCK);
        // The child inherits the test's own descriptors 0 and 1: those are the
        // pipes while it starts.
        const UniqueFd saved_in(dup(STDIN_FILENO));
        const UniqueFd saved_out(dup(STDOUT_FILENO));
        dup2(in->read.get(), STDIN_FILENO);
        dup2(out->write.get(), STDOUT_FILENO);
        Launch launch{program_command(TOLVANEX_BRIDGE_PROGRAM)};
        launch.streams = {Stream::inherit, Stream::inherit, Stream::inherit};
        process_ = std::make_unique<Process>(std::move(launch));
        dup2(saved_in.get(), STDIN_FILENO);
        dup2(saved_out.get(), STDOUT_FILENO);
        input_ = std::move(in->write);
        output_ = std::move(out->read);
    }

    int input() const { return input_.get(); }
    // Exactly `size` bytes of output, or what came within 10 s.
    std::string read(size_t size) const {
        std::string bytes(size, '\0');
        if (!os::read_exactly(output_.get(), bytes.data(), size, 10s)) return "(not all came)";
        return bytes;
    }
    FakeDaemon& daemon() { return daemon_; }
    // Waits (at most 10 s) until `bytes` of output wait unread in the pipe.
    bool wait_until_output_holds(int bytes) const {
        for (int i = 0; i < 10000; ++i) {
            int unread = 0;
            if (ioctl(output_.get(), FIONREAD, &unread) == 0 && unread >= bytes) return true;
            usleep(1000);
        }
        return false;
    }

  private:
    TempDir dir_;
    FakeDaemon daemon_{"dozizuze"};
    UniqueFd input_, output_;
    std::unique_ptr<Process> process_;
};

TEST(NonBlockingLine, LinesThatComeOneByOneAreEachServed) {
    NonBlockingLine line;
    ASSERT_EQ(line.read(framed(kBanner, kFraming).size()), framed(kBanner, kFraming));
    for (int i = 1; i <= 5; ++i) {
        const std::string command = "PLST " + std::to_string(i) + "\n";
        ASSERT_TRUE(os::write_all(line.input(), command.data(), command.size()));
        const std::string reply = framed("list " + std::to_string(i), kFraming);
        ASSERT_EQ(line.read(reply.size()), reply) << command;
    }
}

TEST(NonBlockingLine, ASlowReaderGetsEveryFrameWhole) {
    NonBlockingLine line;
    ASSERT_EQ(line.read(framed(kBanner, kFraming).size()), framed(kBanner, kFraming));
    constexpr int kReplies = 300;  // some 150 KiB: more than a pipe holds
    std::string commands;
    for (int i = 0; i < kReplies; ++i) commands += "GETREV\n";
    ASSERT_TRUE(os::write_all(line.input(), commands.data(), commands.size()));
    // Unread, the pipe fills: the bridge meets a full output.
    ASSERT_TRUE(line.wait_until_output_holds(60 * 1024));
    // A bridge that waits stays where it is; one that drops frames rushes on
    // through every request: give it the time to.
    static_cast<void>(line.daemon().wait_for_records(0, 1 + kReplies, 1s));

    std::string expected;
    for (int i = 0; i < kReplies; ++i) expected += framed(kLongRevision, kFraming);
    EXPECT_TRUE(line.read(expected.size()) == expected) << "every frame, whole and in order";
}

TEST(InheritedDescriptors, NoneOfTheBridgesOwnPassesToAProgramItStarts) {
    const std::vector<std::string> command = program_command(TOLVANEX_BRIDGE_PROGRAM);
    if (command.size() > 1) GTEST_SKIP() << "an emulator or wrapper keeps descriptors of its own";
    Bridge bridge(kFraming);
    bridge.expect_started();
    EXPECT_EQ(bridge.exchange("NUMLIST\r", {"4"}), bridge.frames({"4"}));
    const pid_t pid = bridge.process().pid();
    EXPECT_GT(open_descriptors(pid).size(), 3u) << "the daemon connection at least";
    // What the test itself hands on passes through the bridge too: only its own count.
    std::vector<int> own = inherited_descriptors(pid);
    std::erase_if(own, [passed = inherited_descriptors(getpid())](int fd) {
        return std::find(passed.begin(), passed.end(), fd) != passed.end();
    });
    EXPECT_EQ(own, std::vector<int>{});
}

}  // namespace

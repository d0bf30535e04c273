// SPDX-License-Identifier: MIT
// The bridge's opt-in reply timeout (TOLVANEX_REPLY_TIMEOUT_MS): a daemon that
// stops answering ends the bridge much as an unreachable one does, but with
// status 2, so that its unit or respawn line starts a fresh one at once;
// without the variable it waits.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include "bridge_harness.h"
#include "daemon_watch.h"

using namespace bridge_test;
using namespace std::chrono_literals;

namespace {

// Framing 1 carries a length and a checksum, so a reply cut short or mixed with other output does
// not compare equal.
constexpr int kFraming = 1;

// The bridge on a terminal with `environment`, its daemon answering as the
// catalogue does; started once its banner is in (and so its registration answered).
class TimedBridge {
  public:
    // The settings file and the daemon's answers have to be in place before the launch, because
    // the bridge registers as soon as it starts. Reading exactly the banner's bytes leaves the
    // output empty for the test's own replies.
    explicit TimedBridge(std::vector<std::string> environment) {
        dir_.write("zerizar.ini", "serial_protocol_version=" + std::to_string(kFraming) + "\n");
        daemon_.set_responder(catalogue);
        Launch launch = on_terminal(program_command(TOLVANEX_BRIDGE_PROGRAM));
        launch.environment = std::move(environment);
        process_.emplace(std::move(launch));
        EXPECT_EQ(process_->read_bytes(framed(kBanner, kFraming).size()),
                  framed(kBanner, kFraming));
    }
    FakeDaemon& daemon() { return daemon_; }
    Process& process() { return *process_; }

  private:
    // Members go in reverse order, so the bridge process is gone before the daemon it talks to and
    // the directory with its settings. The process is optional because it can be launched only
    // once the other two are set up.
    TempDir dir_;
    FakeDaemon daemon_{"dozizuze"};
    std::optional<Process> process_;
};

struct Stall {
    const char* name;
    Reply reply;  // to NUMLIST
};
void PrintTo(const Stall& stall, std::ostream* out) { *out << stall.name; }

// With a limit of 200 ms, silence, a reply that stops partway and a complete reply after 1500 ms
// must all end alike: a reply that has begun to arrive does not lift the limit.
const Stall kStalls[] = {
    {"accepts_and_never_answers", Reply::none()},
    {"answers_half_a_record_and_stops", Reply::ok().params(0, 4).stall_after(268)},
    {"answers_after_the_limit", Reply::ok().params(0, 4).after(1500ms)},
};

class Stalls : public ::testing::TestWithParam<Stall> {};

TEST_P(Stalls, TheBridgeSendsTheConnectionErrorAndExitsWithStatus2) {
    TimedBridge bridge({"TOLVANEX_REPLY_TIMEOUT_MS=200"});
    bridge.daemon().script(0, {GetParam().reply});
    bridge.process().send("NUMLIST\r");
    const std::string error = framed(kConnectionError, kFraming);
    EXPECT_EQ(bridge.process().read_bytes(error.size()), error) << "in place of the reply";
    EXPECT_EQ(bridge.process().read_stderr(500ms),
              "tolvanex: the daemon on dozizuze did not answer within 200 ms; starting afresh\n");
    EXPECT_EQ(bridge.process().wait_exit(10s), 2) << "stopped answering, not unreachable";
    EXPECT_EQ(bridge.process().read_for(100ms), "") << "nothing after the error";
}

INSTANTIATE_TEST_SUITE_P(, Stalls, ::testing::ValuesIn(kStalls),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ReplyTimeout, ARegistrationThatNeverComesBackIsADaemonThatStoppedAnswering) {
    TempDir dir;
    dir.write("zerizar.ini", "serial_protocol_version=0\n");
    FakeDaemon daemon("dozizuze");
    daemon.script(0, {Reply::none()});
    Launch launch = on_terminal(program_command(TOLVANEX_BRIDGE_PROGRAM));
    launch.environment = {"TOLVANEX_REPLY_TIMEOUT_MS=200"};
    Process bridge(std::move(launch));
    const std::string error = framed(kConnectionError, 0);
    EXPECT_EQ(bridge.read_bytes(error.size()), error);
    EXPECT_EQ(bridge.wait_exit(10s), 2);
}

// The value is refused as a whole. Had its leading 2 been taken as 2 ms, the answer after 500 ms
// would come too late and the bridge would have exited in place of replying 4.
TEST(ReplyTimeout, AValueThatIsNoNumberIsReportedAndTheBridgeWaitsAsItDoesWithout) {
    TimedBridge bridge({"TOLVANEX_REPLY_TIMEOUT_MS=2s"});
    EXPECT_EQ(bridge.process().read_stderr(300ms),
              "tolvanex: TOLVANEX_REPLY_TIMEOUT_MS=2s is not a number of milliseconds; no reply "
              "timeout\n");
    bridge.daemon().script(0, {Reply::ok().params(0, 4).after(500ms)});
    bridge.process().send("NUMLIST\r");
    EXPECT_EQ(bridge.process().read_bytes(framed("4", kFraming).size()), framed("4", kFraming));
    EXPECT_TRUE(bridge.process().running());
}

// The answer takes 300 ms of the 5000 allowed, so a slow reply is not mistaken for a lost one.
TEST(ReplyTimeout, AReplyWithinTheLimitIsServedAsEver) {
    TimedBridge bridge({"TOLVANEX_REPLY_TIMEOUT_MS=5000"});
    bridge.daemon().script(0, {Reply::ok().params(0, 4).after(300ms)});
    bridge.process().send("NUMLIST\r");
    EXPECT_EQ(bridge.process().read_bytes(framed("4", kFraming).size()), framed("4", kFraming));
    EXPECT_TRUE(bridge.process().running());
}

// A limit of 0 means waiting without end, and no value means the text was refused.
struct TimeoutValue {
    const char* value;
    std::optional<int> limit;
};

TEST(ReplyTimeout, ValuesOfTheVariable) {
    // Unset, empty and "0" all turn the timeout off. The largest int is accepted and one more is
    // refused, as are a sign, a leading blank and trailing text.
    const TimeoutValue kValues[] = {
        {nullptr, 0},       {"", 0},    {"0", 0},    {"250", 250}, {"2147483647", 2147483647},
        {"2147483648", {}}, {"-5", {}}, {"12x", {}}, {" 12", {}},  {"abc", {}},
    };
    for (const TimeoutValue& row : kValues) {
        EXPECT_EQ(bridge::reply_timeout_from(row.value), row.limit)
            << (row.value ? row.value : "(unset)");
    }
}

}  // namespace

// SPDX-License-Identifier: MIT
// The bridge program when its daemon or its serial line misbehaves: it must
// not crash, must stay in step (each line gets its own reply, with the failure
// values where the daemon failed) and must idle once its input ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bridge_harness.h"

using namespace bridge_test;
using namespace std::chrono_literals;

namespace {

// One command line and the reply it must get.
struct Step {
    std::string line;
    std::string reply;
};

void expect_steps(Bridge& bridge, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        EXPECT_EQ(bridge.exchange(step.line, {step.reply}), bridge.frames({step.reply}))
            << "line: " << step.line;
    }
}

// After the input has ended nothing is read or written, and the program lives on.
void expect_idle_after_input_ends(Bridge& bridge) {
    const size_t records = bridge.daemon().records(0).size();
    bridge.process().send("\x04NUMLIST\r");  // ^D: end of input on a terminal
    EXPECT_EQ(bridge.process().read_for(300ms), "");
    EXPECT_TRUE(bridge.process().running());
    EXPECT_EQ(bridge.daemon().records(0).size(), records);
}

// What a daemon gone for good leaves: failed receives until STATUS closes
// the control channel, then the closed-channel values.
const std::vector<Step> kAfterDaemonGone = {
    {"GETREV\r", "(null)"},
    {"STATUS\r", "F -1  0"},
    {"NUMLIST\r", "-1"},
    {"TRACKINFO 1 2\r", "(null)|(null)|0|(null)|"},
};

// What a daemon that recovered gives: its ordinary answers, in step.
const std::vector<Step> kInStep = {
    {"GETREV\r", "zuzov 4.1"},
    {"PLST 2\r", "list 2"},
    {"STATUS\r", "P 3 2 3 40"},
};

struct DaemonFault {
    const char* name;
    std::function<void(FakeDaemon&)> inject;  // before NUMLIST is sent
    std::string numlist_reply;
    const std::vector<Step>* then;
};

const DaemonFault kDaemonFaults[] = {
    {"closes in the middle of a reply",
     [](FakeDaemon& d) { d.script(0, {Reply::ok().params(0, 4).cut(100)}); }, "-1",
     &kAfterDaemonGone},
    {"closes after the 24 bytes of the fields, before the text",
     [](FakeDaemon& d) { d.script(0, {Reply::ok().params(0, 4).cut(24)}); }, "-1",
     &kAfterDaemonGone},
    {"sends one byte at a time",
     [](FakeDaemon& d) { d.script(0, {Reply::ok().params(0, 4).in_pieces(1)}); }, "4", &kInStep},
    {"stalls a second, then answers",
     [](FakeDaemon& d) { d.script(0, {Reply::ok().params(0, 4).after(1s)}); }, "4", &kInStep},
    {"is killed: its end closes", [](FakeDaemon& d) { d.close_connection(0); }, "-1",
     &kAfterDaemonGone},
    {"resets the connection", [](FakeDaemon& d) { d.reset_at_next_request(0); }, "-1",
     &kAfterDaemonGone},
};

void PrintTo(const DaemonFault& fault, std::ostream* out) { *out << fault.name; }

class DaemonFaults : public ::testing::TestWithParam<std::tuple<DaemonFault, int>> {};

TEST_P(DaemonFaults, FailureValuesInStepThenIdle) {
    const auto& [fault, version] = GetParam();
    Bridge bridge(version);
    bridge.expect_started();
    fault.inject(bridge.daemon());
    expect_steps(bridge, {{"NUMLIST\r", fault.numlist_reply}});
    expect_steps(bridge, *fault.then);
    expect_idle_after_input_ends(bridge);
}

INSTANTIATE_TEST_SUITE_P(Faults, DaemonFaults,
                         ::testing::Combine(::testing::ValuesIn(kDaemonFaults),
                                            ::testing::Values(0, 1)),
                         [](const auto& row) {
                             std::string name = std::get<0>(row.param).name;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name + "_framing" + std::to_string(std::get<1>(row.param));
                         });

// Signals whose default is not to end a process: a terminal resize, a child's
// end, urgent data, and being stopped and continued by job control.
struct SignalCase {
    const char* name;
    std::vector<int> signals;
};

const SignalCase kSignals[] = {
    {"window_change", {SIGWINCH}}, {"child", {SIGCHLD}},
    {"urgent", {SIGURG}},          {"stop_and_continue", {SIGSTOP, SIGCONT}},
    {"hang_up", {SIGHUP}},
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

void send_signals(Bridge& bridge, const SignalCase& c) {
    for (const int number : c.signals) {
        ASSERT_EQ(kill(bridge.process().pid(), number), 0);
        std::this_thread::sleep_for(20ms);
    }
}

class SignalsInRead : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalsInRead, WhileWaitingForALine) {
    Bridge bridge(1);
    bridge.expect_started();
    send_signals(bridge, GetParam());
    expect_steps(bridge, {{"NUMLIST\r", "4"}});
    expect_steps(bridge, kInStep);
    expect_idle_after_input_ends(bridge);
}

TEST_P(SignalsInRead, WhileWaitingForTheDaemon) {
    Bridge bridge(1);
    bridge.expect_started();
    bridge.daemon().script(0, {Reply::ok().params(0, 4).after(500ms)});
    bridge.process().send("NUMLIST\r");
    ASSERT_TRUE(bridge.daemon().wait_for_records(0, 2));  // the program now waits in recv
    send_signals(bridge, GetParam());
    EXPECT_EQ(bridge.process().read_bytes(bridge.frames({"4"}).size()), bridge.frames({"4"}));
    expect_steps(bridge, kInStep);
    expect_idle_after_input_ends(bridge);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalsInRead, ::testing::ValuesIn(kSignals),
                         [](const auto& row) { return std::string(row.param.name); });

// The serial peer hangs up: the input ends (and the kernel sends SIGHUP), the
// program lives on, idle, and asks the daemon nothing more.
TEST(SerialHangUp, TheProgramIdlesWithItsDaemonConnection) {
    Bridge bridge(0);
    bridge.expect_started();
    expect_steps(bridge, {{"NUMLIST\r", "4"}});
    const size_t records = bridge.daemon().records(0).size();
    bridge.process().hang_up();
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(bridge.process().running());
    EXPECT_EQ(bridge.daemon().records(0).size(), records);
    EXPECT_EQ(bridge.daemon().connection_count(), 1);
}

}  // namespace

// Started with a standard descriptor closed, the bridge must not let its
// daemon socket take that number: the daemon would get the banner as a record,
// or its records would be read as command lines. A record that reads as a
// command line is pushed to show the latter.
class ClosedAtStart : public ::testing::TestWithParam<int> {};

TEST_P(ClosedAtStart, DaemonGetsTheRegistrationAlone) {
    const int closed = GetParam();
    TempDir dir;
    FakeDaemon daemon("dozizuze");
    Launch launch{.command = program_command(TOLVANEX_BRIDGE_PROGRAM)};
    launch.streams = {Stream::null, Stream::null, Stream::null};
    launch.streams[closed] = Stream::closed;
    Process bridge(std::move(launch));
    ASSERT_TRUE(bridge.started());
    const pid_t pid = bridge.pid();
    ASSERT_TRUE(daemon.wait_for_records(0, 1));
    DaemonMessage line{};
    std::memcpy(&line, "NUMLIST\n", 8);
    daemon.push(0, line);
    std::this_thread::sleep_for(500ms);
    const std::vector<DaemonMessage> records = daemon.records(0);
    bridge.end();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(describe_difference(make_record(REQ_REGISTER, pid + 1000), records[0]), "");
    EXPECT_EQ(daemon.bytes_received(0), size_t{DAEMON_MESSAGE_SIZE})
        << "more than the registration";
}

INSTANTIATE_TEST_SUITE_P(StandardDescriptors, ClosedAtStart, ::testing::Values(0, 1),
                         [](const auto& row) { return row.param == 0 ? "input" : "output"; });

// SPDX-License-Identifier: MIT
// What the bridge program tells the integrator and how it holds its line: the
// trace of a whole session, the notice of a settings file it cannot read, and
// the exclusive mode of its terminal.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <regex>
#include <string>

#include "bridge_harness.h"

using namespace test_support;
using namespace std::chrono_literals;

namespace {

using namespace bridge_test;

// The bridge on a terminal with a daemon, in the test's folder (a TempDir's),
// with `environment` added.
struct Served {
    explicit Served(std::vector<std::string> environment = {}) : daemon("dozizuze") {
        daemon.set_responder(catalogue);
        Launch launch = on_terminal(program_command(TOLVANEX_BRIDGE_PROGRAM));
        launch.environment = std::move(environment);
        bridge.emplace(std::move(launch));
    }
    std::string expect_banner(int framing) {
        const std::string banner = framed(kBanner, framing);
        EXPECT_EQ(bridge->read_bytes(banner.size()), banner);
        return banner;
    }
    FakeDaemon daemon;
    std::optional<Process> bridge;
};

std::string shown(const std::string& bytes) {
    std::string out;
    char hex[5];
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\')
            out += "\\\\";
        else if (byte >= 0x20 && byte < 0x7f)
            out += c;
        else
            out += (std::snprintf(hex, sizeof hex, "\\x%02x", byte), hex);
    }
    return out;
}

TEST(LineTrace, ShowsEachCommandAndFrameInOrderAndLeavesTheLineAsItIs) {
    TempDir dir;
    dir.write("zerizar.ini", "serial_port_speed=38400\nserial_protocol_version=1\n");
    Served served({"TOLVANEX_TRACE=1"});
    const std::string banner = served.expect_banner(1);
    served.bridge->send("PLST 2\r");
    const std::string reply = framed("list 2", 1);
    EXPECT_EQ(served.bridge->read_bytes(reply.size()), reply);
    EXPECT_EQ(served.bridge->read_for(200ms), "") << "nothing else on the line";

    const std::string head = "tolvanex: trace [0-9]+\\.[0-9]{3} ";
    const std::string expected =
        head + "out " + std::regex_replace(shown(banner), std::regex("[\\\\$.]"), "\\$&") + "\n" +
        head + "in PLST 2\\\\x0a\n" + head + "out " +
        std::regex_replace(shown(reply), std::regex("[\\\\$.]"), "\\$&") + "\n";
    const std::string trace = served.bridge->read_stderr(500ms);
    EXPECT_TRUE(std::regex_match(trace, std::regex(expected))) << trace;
}

TEST(LineTrace, IsSilentWhenOff) {
    TempDir dir;
    dir.write("zerizar.ini", "serial_protocol_version=0\n");
    Served served;
    served.expect_banner(0);
    served.bridge->send("NUMLIST\r");
    EXPECT_EQ(served.bridge->read_bytes(framed("4", 0).size()), framed("4", 0));
    EXPECT_EQ(served.bridge->read_stderr(300ms), "");
}

// A settings file that is there but cannot be read: said once, and the
// fallback (framing 0, the line's speed untouched) holds.
TEST(UnreadableSettings, OneNoticeAndTheFallback) {
    struct Case {
        const char* name;
        void (*make)(const TempDir&);
        const char* reason;
    };
    const Case cases[] = {
        {"folder", [](const TempDir& dir) { mkdir(dir.file("zerizar.ini").c_str(), 0755); },
         "Is a directory"},
        {"mode 0000",
         [](const TempDir& dir) {
             chmod(dir.write("zerizar.ini", "serial_protocol_version=1\n").c_str(), 0);
         },
         "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.reason) == "Permission denied" && geteuid() == 0)
            continue;  // root reads it
        TempDir dir;
        c.make(dir);
        Served served;
        served.expect_banner(0);
        EXPECT_EQ(served.bridge->read_stderr(500ms),
                  std::string("tolvanex: zerizar.ini exists but cannot be read (") + c.reason +
                      "): framing 0, the line's speed left as it is\n");
    }
}

TEST(UnreadableSettings, AnAbsentFileIsNoNotice) {
    TempDir dir;
    Served served;
    served.expect_banner(0);
    EXPECT_EQ(served.bridge->read_stderr(300ms), "");
}

// Root may still open the port; anyone else gets EBUSY, which is what the
// exclusive mode is.
TEST(ExclusiveLine, TheBridgeHoldsItsTerminalInExclusiveMode) {
    TempDir dir;
    Served served;
    served.expect_banner(0);
    const char* const port = ptsname(served.bridge->terminal());
    ASSERT_NE(port, nullptr);
    const UniqueFd second(open(port, O_RDWR | O_NOCTTY));
    if (!second) {
        EXPECT_EQ(errno, EBUSY);
        return;
    }
    int exclusive = 0;
    if (ioctl(second.get(), TIOCGEXCL, &exclusive) != 0) {
        // qemu-user does not pass TIOCGEXCL on; the emulated board's stage
        // shows the mode on an ARM kernel.
        GTEST_SKIP() << "this system cannot report a terminal's exclusive mode: "
                     << std::strerror(errno);
    }
    EXPECT_NE(exclusive, 0);
}

// How the bridge ends: every way leaves the port shared again, also while
// someone else holds it open (a root tool, say), so that the next start as
// the bridge's account can set the line up.
struct Ending {
    const char* name;
    bool daemon;                   // a daemon answers (else none listens)
    std::vector<std::string> env;  // added to the bridge's environment
    int signal;                    // sent once it serves; 0: it ends by itself
    int status;                    // as wait_exit tells it
};

const Ending kEndings[] = {
    {"sigterm", true, {}, SIGTERM, 128 + SIGTERM},
    {"sigint", true, {}, SIGINT, 128 + SIGINT},
    {"unreachable_daemon", false, {}, 0, 1},
    {"reply_timeout", true, {"TOLVANEX_REPLY_TIMEOUT_MS=200"}, 0, 2},
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

// Whether the terminal `fd` is in exclusive mode; none where this system
// cannot tell.
std::optional<bool> exclusive_mode(int fd) {
    int exclusive = 0;
    if (ioctl(fd, TIOCGEXCL, &exclusive) != 0) return std::nullopt;
    return exclusive != 0;
}

class Endings : public ::testing::TestWithParam<Ending> {};

TEST_P(Endings, LeaveTheLineSharedForTheNextStart) {
    const Ending& ending = GetParam();
    TempDir dir;
    std::optional<FakeDaemon> daemon;
    if (ending.daemon) {
        daemon.emplace("dozizuze");
        daemon->set_responder(catalogue);
        daemon->script(0, {Reply::ok(), Reply::none()});  // registration, then silence
    }
    Launch launch = on_terminal(program_command(TOLVANEX_BRIDGE_PROGRAM));
    launch.environment = ending.env;
    Process bridge(std::move(launch));
    const std::string first = framed(ending.daemon ? kBanner : kConnectionError, 0);
    ASSERT_EQ(bridge.read_bytes(first.size()), first);

    const UniqueFd holder(open(bridge.terminal_path().c_str(), O_RDWR | O_NOCTTY));
    ASSERT_TRUE(holder) << "root opens an exclusive port: " << std::strerror(errno);
    const std::optional<bool> before = exclusive_mode(holder.get());
    if (!before) {
        GTEST_SKIP() << "this system cannot report a terminal's exclusive mode (qemu-user)";
    }
    EXPECT_TRUE(*before);

    if (ending.signal) {
        EXPECT_EQ(bridge.stop(ending.signal), ending.status);
    } else {
        if (ending.daemon) bridge.send("NUMLIST\r");
        EXPECT_EQ(bridge.wait_exit(20s), ending.status);
    }
    EXPECT_EQ(exclusive_mode(holder.get()), false) << "while the port is still held";
}

INSTANTIATE_TEST_SUITE_P(ExclusiveLine, Endings, ::testing::ValuesIn(kEndings),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace

// SPDX-License-Identifier: MIT
// The unit's wait before a start (wait-for-daemon): it ends once a daemon
// answers on the socket, and nothing else at the path ends it, whatever its
// date or owner.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_daemon.h"
#include "nobody_daemon.h"
#include "os/unix_socket.h"
#include "program_command.h"
#include "temp_dir.h"
#include "test_process.h"

using namespace test_support;
using namespace std::chrono_literals;

namespace {

constexpr int kExitAnswered = 0;
constexpr int kExitNoDaemon = 1;
constexpr int kExitUsage = 2;

// wait-for-daemon with these arguments; its exit status, within a bound far
// beyond any wait asked for here.
std::optional<int> waited(std::vector<std::string> arguments) {
    std::vector<std::string> command = program_command(TOLVANEX_WAIT_FOR_DAEMON);
    command.insert(command.end(), arguments.begin(), arguments.end());
    Process wait(piped(command));
    return wait.wait_exit(30s);
}

// What lies at the socket path while the wait runs, kept alive for it.
struct AtThePath {
    std::optional<FakeDaemon> daemon;
    std::optional<NobodyDaemon> nobody;
    os::UniqueFd stale;
};

struct Obstacle {
    const char* name;
    bool needs_root;
    std::function<void(const TempDir&, AtThePath&)> place;
    int status;
};

void PrintTo(const Obstacle& row, std::ostream* out) { *out << row.name; }

const Obstacle kObstacles[] = {
    {"nothing", false, [](const TempDir&, AtThePath&) {}, kExitNoDaemon},
    {"a_file_dated_far_ahead", false,
     [](const TempDir& dir, AtThePath&) {
         dir.write("dozizuze", "");
         // 2037-12-31: far ahead, and within a 32-bit time_t
         const timespec far_future[2] = {{2145830400, 0}, {2145830400, 0}};
         ASSERT_EQ(utimensat(AT_FDCWD, dir.file("dozizuze").c_str(), far_future, 0), 0);
     },
     kExitNoDaemon},
    {"a_socket_nobody_listens_on", false,
     [](const TempDir&, AtThePath& at) {
         at.stale = os::bind_unix("dozizuze");
         ASSERT_TRUE(at.stale);
     },
     kExitNoDaemon},
    {"a_listener_of_an_untrusted_user", true,
     [](const TempDir&, AtThePath& at) { at.nobody.emplace(); }, kExitNoDaemon},
    {"a_daemon", false, [](const TempDir&, AtThePath& at) { at.daemon.emplace("dozizuze"); },
     kExitAnswered},
};

class Obstacles : public ::testing::TestWithParam<Obstacle> {};

TEST_P(Obstacles, OnlyADaemonThatAnswersEndsTheWait) {
    if (GetParam().needs_root && geteuid() != 0) {
        GTEST_SKIP() << "running a listener under another user id needs root";
    }
    TempDir dir;
    AtThePath at;
    GetParam().place(dir, at);
    EXPECT_EQ(waited({"1", "dozizuze"}), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(, Obstacles, ::testing::ValuesIn(kObstacles),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(DaemonWait, EndsWhenADaemonComesDuringTheWait) {
    TempDir dir;
    std::vector<std::string> command = program_command(TOLVANEX_WAIT_FOR_DAEMON);
    command.insert(command.end(), {"25", "dozizuze"});
    Process wait(piped(command));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(wait.running()) << "ended before any daemon was there";
    const FakeDaemon daemon("dozizuze");
    EXPECT_EQ(wait.wait_exit(20s), kExitAnswered);
}

TEST(DaemonWait, WrongArgumentsAreAUsageError) {
    const std::vector<std::vector<std::string>> kWrong = {
        {}, {"x"}, {""}, {"-1"}, {"3601"}, {"5", "dozizuze", "more"}, {"5", std::string(200, 's')},
    };
    for (const auto& arguments : kWrong) {
        EXPECT_EQ(waited(arguments), kExitUsage) << ::testing::PrintToString(arguments);
    }
}

}  // namespace

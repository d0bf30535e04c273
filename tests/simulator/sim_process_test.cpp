// SPDX-License-Identifier: MIT
// zuzov-sim as a process, spoken to through the client library.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "fake_daemon.h"
#include "os/process_stat.h"
#include "os/unix_socket.h"
#include "sim_client_fixture.h"

using namespace simulator_test;
using os::UniqueFd;
using test_support::make_record;
using test_support::on_terminal;
using test_support::Process;
namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

constexpr int32_t kOk = DAEMON_STATUS_OK;

// Returns void because a fatal assertion needs it. A failure ends only this helper, and the caller
// goes on.
void send_whole(int fd, const DaemonMessage& record) {
    ASSERT_TRUE(test_support::send_record(fd, record));
}

// One whole record from `fd`, waiting at most `limit` for each piece.
bool receive_within(int fd, DaemonMessage& record, std::chrono::milliseconds limit = 5s) {
    return test_support::receive_record(fd, record, limit);
}

// A registered connection of this test process, outside the library's slots.
UniqueFd raw_channel() {
    // The result is empty when the channel cannot be opened, so callers test it before use.
    UniqueFd fd(open_channel());
    if (fd) register_channel(fd.get());
    return fd;
}

using Simulator = SimClientTest;

// A record split by the stream, as only a socket splits it.
TEST_F(Simulator, RecordsArrivingInPiecesAreReassembled) {
    const UniqueFd fd = raw_channel();
    const DaemonMessage request = make_record(REQ_GET_LIST_TEXT, 0, 3);
    const char* bytes = reinterpret_cast<const char*>(&request);
    // One byte a send lets the simulator wake up with any fraction of a record. It has to keep
    // what it has until the last byte arrives, and answer once.
    for (size_t i = 0; i < sizeof request; ++i) ASSERT_EQ(send(fd.get(), bytes + i, 1, 0), 1);
    DaemonMessage reply{};
    ASSERT_TRUE(receive_within(fd.get(), reply));
    EXPECT_EQ(reply.status, kOk);
    EXPECT_STREQ(reply.text, "Jingles");
}

// What one client can do to the others, in real time.
constexpr size_t kRecord = sizeof(DaemonMessage);

// Sends copies of `request` without reading until `limit` bytes have gone or
// the socket has taken nothing for `patience`; the bytes sent.
size_t flood(int fd, const DaemonMessage& request, size_t limit,
             std::chrono::milliseconds patience) {
    // Copies laid end to end form a cycle: after the last byte of the burst the stream continues
    // at its first, which is again the start of a record.
    const std::vector<DaemonMessage> burst(64, request);
    const char* bytes = reinterpret_cast<const char*>(burst.data());
    const size_t burst_bytes = burst.size() * kRecord;
    size_t sent = 0;
    auto last_progress = std::chrono::steady_clock::now();
    // The limit is checked only between sends, so the total can pass it by less than one burst,
    // and it may end in the middle of a record.
    while (sent < limit && std::chrono::steady_clock::now() - last_progress < patience) {
        const size_t offset = sent % burst_bytes;
        // The descriptor itself may block, so this call asks not to wait. Without MSG_NOSIGNAL, a
        // simulator that had gone would end the test process with SIGPIPE instead of an error.
        const ssize_t n =
            send(fd, bytes + offset, burst_bytes - offset, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            last_progress = std::chrono::steady_clock::now();
        } else {
            // Sleeps until there is room instead of trying in a tight loop, but only 20 ms at a
            // time, so that the patience is checked again soon.
            pollfd writable{fd, POLLOUT, 0};
            poll(&writable, 1, 20);
        }
    }
    return sent;
}

// Reads from `fd` until `count` bytes have come, waiting at most `patience`
// for each piece; the bytes read.
size_t drain(int fd, size_t count, std::chrono::milliseconds patience) {
    std::vector<char> bytes(size_t{1} << 16);
    size_t got = 0;
    while (got < count) {
        pollfd readable{fd, POLLIN, 0};
        // Silence for `patience` ends the reading just as a closed connection does; the caller
        // learns of either from a total below `count`.
        if (poll(&readable, 1, static_cast<int>(patience.count())) != 1) break;
        const ssize_t n = recv(fd, bytes.data(), bytes.size(), 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

// The longest an exchange with `fd` took, exchanging once and again while `busy` holds.
std::chrono::milliseconds longest_exchange_while(int fd, const std::atomic<bool>& busy) {
    std::chrono::milliseconds longest{0};
    // Tests `busy` after the exchange, so that at least one is measured even if the other work is
    // already over.
    do {
        const auto start = std::chrono::steady_clock::now();
        send_whole(fd, make_record(REQ_GET_LIST_COUNT));
        DaemonMessage reply{};
        // Returns the full waiting time as the result, which is far above what the test allows and
        // so makes it fail.
        if (!receive_within(fd, reply, 30s)) return 30s;
        longest = std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start));
    } while (busy);
    return longest;
}

TEST_F(Simulator, AClientThatDoesNotReadDelaysNoOtherClient) {
    const UniqueFd greedy = raw_channel();
    const UniqueFd other = raw_channel();
    ASSERT_TRUE(greedy && other);
    // Far more than a bounded backlog: a simulator that kept reading would queue it all.
    const size_t sent =
        flood(greedy.get(), make_record(REQ_GET_LIST_COUNT), size_t{256} << 20, 300ms);
    // Read by this thread while the reader runs, hence atomic. `received` needs no such care,
    // because it is read only after the join.
    std::atomic<bool> draining = true;
    size_t received = 0;
    std::thread reader([&] {
        // Rounds down to whole records, since a request cut off at the end of the flood gets no
        // reply. With ten and a half requests sent, ten replies are awaited.
        received = drain(greedy.get(), sent / kRecord * kRecord, 10s);
        draining = false;
    });
    // Measures the other client while the replies to the flood are being drained, when the
    // simulator has the most to do.
    const std::chrono::milliseconds longest = longest_exchange_while(other.get(), draining);
    reader.join();
    EXPECT_EQ(received, sent / kRecord * kRecord) << "every whole request is answered";
    EXPECT_LT(longest, 1s) << "another client waited while " << sent << " bytes were answered";
}

TEST_F(Simulator, AtItsDescriptorLimitItServesItsClientsWithoutSpinning) {
    const rlimit limit{64, 64};
    // Lowers the limit of the simulator that is already running; this process keeps its own and
    // can open all 100 clients.
    ASSERT_EQ(prlimit(sim->pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
    std::vector<UniqueFd> clients;
    for (int i = 0; i < 100; ++i) {
        // Clients beyond the limit still connect and send: their connections wait in the listening
        // queue, with the request already in the socket.
        clients.emplace_back(open_channel());
        ASSERT_TRUE(clients.back()) << i;
        send_whole(clients.back().get(), make_record(REQ_GET_LIST_COUNT));
    }
    DaemonMessage reply{};
    size_t served = 0;
    while (served < clients.size() && receive_within(clients[served].get(), reply, 1s)) ++served;
    ASSERT_GT(served, 32u);
    ASSERT_LT(served, clients.size()) << "the limit did not hold";

    // A connection that cannot be accepted keeps the listener readable, so a loop that simply
    // polled again would use a whole processor. Nothing is sent during this second, and less than
    // 300 ms of processor time may go by.
    const std::optional<os::ProcessStat> before = os::process_stat(sim->pid());
    std::this_thread::sleep_for(1s);
    const std::optional<os::ProcessStat> after = os::process_stat(sim->pid());
    ASSERT_TRUE(before && after) << "the simulator has gone";
    EXPECT_LT(after->cpu_time - before->cpu_time, 300ms) << "it spins at its descriptor limit";

    // Starts at 1 because client 0 is the one given up below to free a descriptor.
    for (size_t i = 1; i < served; ++i) {
        send_whole(clients[i].get(), make_record(REQ_GET_LIST_COUNT));
        EXPECT_TRUE(receive_within(clients[i].get(), reply)) << "connected client " << i;
    }
    // Closing this end lets the simulator close its own. The waiting client sends nothing new: the
    // reply is to the request it sent while still in the queue.
    clients[0] = UniqueFd();
    EXPECT_TRUE(receive_within(clients[served].get(), reply))
        << "a waiting client is taken in once a descriptor frees";
}

// Starting and ending the program.
class Program : public SimProcessTest {};

TEST_F(Program, SaysWhereItServes) {
    ASSERT_TRUE(start());
    const std::string line = "zuzov-sim: 3 lists, 10 tracks, serving on " + socket_path() + "\n";
    // Reads exactly as many bytes as the line should have, so it need not wait for the output of a
    // running program to end.
    EXPECT_EQ(sim->read_bytes(line.size()), line);
}

class EndingSignal : public SimProcessTest, public ::testing::WithParamInterface<int> {};

TEST_P(EndingSignal, EndsCleanlyAndRemovesTheSocket) {
    ASSERT_TRUE(start());
    kill(sim->pid(), GetParam());
    // Status 0 shows that the signal was handled; a process ended by the signal itself would have
    // no exit status of its own.
    EXPECT_EQ(sim->wait_exit(10s), 0);
    // symlink_status looks at the entry itself, so even a link that leads nowhere would count as
    // left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket_path()))) << "socket left behind";
    EXPECT_EQ(sim->read_stderr(1s), "");
}

INSTANTIATE_TEST_SUITE_P(, EndingSignal, ::testing::Values(SIGINT, SIGTERM), [](const auto& row) {
    return row.param == SIGINT ? "Interrupt" : "Terminate";
});

TEST_F(Program, TakesOverAStaleSocket) {
    {
        // Binding creates the socket file, and closing the descriptor does not remove it. That
        // leaves what a daemon that died would leave: a socket on which nobody answers.
        const UniqueFd fd = os::bind_unix(socket_path());
        ASSERT_TRUE(fd);
    }
    ASSERT_TRUE(fs::is_socket(socket_path()));
    ASSERT_FALSE(answers(socket_path()));
    ASSERT_TRUE(start());
    // This fixture does not reset the library's channel slots, so one left open by an earlier test
    // would still be in place.
    close_all_channels();
    ASSERT_EQ(client_open(0), 1);
    EXPECT_EQ(get_list_count(), 3);
    close_all_channels();
}

TEST_F(Program, RefusesWhenADaemonAlreadyAnswers) {
    ASSERT_TRUE(start());
    const std::unique_ptr<Process> second = run({"--socket", socket_path()});
    // Status 3 is kept for this case; the start-up failures in the table below use 1 and 2.
    EXPECT_EQ(second->wait_exit(10s), 3);
    const std::string message = second->read_stderr(1s);
    EXPECT_NE(message.find("a daemon already answers on " + socket_path()), std::string::npos)
        << message;
    // Also shows that the second process did not take the socket file for a stale one and remove
    // it.
    EXPECT_TRUE(answers(socket_path())) << "the first one keeps its socket";
}

TEST_F(Program, HelpSaysItAll) {
    const std::unique_ptr<Process> help = run({"--help"});
    const std::string text = help->read_for(2s);
    ASSERT_EQ(help->wait_exit(10s), 0);
    for (const char* part :
         {"Usage: zuzov-sim", "--socket PATH", "--music DIR", "--seed N",
          "listen on PATH (default /", "SIGINT", "stale", "TRACKINFO", "MODE", "Exit status"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part;
    }
}

TEST_F(Program, ServesAMusicFolder) {
    fs::create_directories(dir.path() / "music" / "Live");
    // The content is no real audio, so the length has to come from the size: 48000 bytes at 16000
    // a second give the 3 seconds expected below. The name supplies the artist and the title, and
    // the folder supplies the list.
    dir.write("music/Live/01 - Crowd - Encore.mp3", std::string(16000 * 3, 'x'));
    ASSERT_TRUE(start({"--music", dir.file("music")}));
    close_all_channels();
    ASSERT_EQ(client_open(0), 1);
    EXPECT_EQ(get_list_count(), 1);
    EXPECT_EQ(shown(get_list_text(1)), "\"Live\"");
    EXPECT_EQ(shown(text_query_6(1, 1)), "\"Encore\"");
    EXPECT_EQ(shown(text_query_7(1, 1)), "\"Crowd\"");
    EXPECT_EQ(value_query_16(1, 1), 3);
    close_all_channels();
}

// Start-up failures: a message on standard error and a non-zero exit status.
struct FailureCase {
    const char* name;
    // The arguments after the program's path, given the test's folder.
    std::function<std::vector<std::string>(const test_support::TempDir&)> arguments;
    // In the table, 2 stands for arguments that are wrong in themselves and 1 for what is found on
    // the file system.
    int exit_status;
    std::string message_part;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class StartFailure : public SimProcessTest, public ::testing::WithParamInterface<FailureCase> {};

using Arguments = std::vector<std::string>;

const FailureCase kFailures[] = {
    {"UnknownOption", [](const auto&) { return Arguments{"--bogus"}; }, 2,
     "unknown option '--bogus'"},
    {"MissingValue",
     [](const auto& d) {
         return Arguments{"--socket", d.file("s"), "--music"};
     },
     2, "--music needs a value"},
    {"BadSeed",
     [](const auto&) {
         return Arguments{"--seed", "x"};
     },
     2, "--seed wants a number"},
    {"MissingMusicFolder",
     [](const auto& d) {
         return Arguments{"--socket", d.file("s"), "--music", d.file("none")};
     },
     1, "cannot read"},
    {"MusicFolderWithoutAudio",
     [](const auto& d) {
         fs::create_directories(d.path() / "m" / "docs");
         d.write("m/docs/a.txt", "x");
         return Arguments{"--socket", d.file("s"), "--music", d.file("m")};
     },
     1, "no audio files"},
    {"SocketPathIsAFile",
     [](const auto& d) {
         d.write("taken", "keep me");
         return Arguments{"--socket", d.file("taken")};
     },
     1, "is not a socket but a regular file of 7 bytes owned by uid"},
    {"SocketPathIsAFolder",
     [](const auto& d) {
         fs::create_directory(d.path() / "taken");
         return Arguments{"--socket", d.file("taken")};
     },
     1, "is not a socket but a folder owned by uid"},
    {"SocketPathTooLong",
     [](const auto& d) {
         return Arguments{"--socket", d.file(std::string(120, 'a'))};
     },
     2, "socket path"},
    {"SocketFolderMissing",
     [](const auto& d) {
         return Arguments{"--socket", d.file("no/such/s")};
     },
     1, "cannot bind"},
};

TEST_P(StartFailure, MessageAndExitStatus) {
    // Uses run, since start would wait its full limit for a socket that never answers.
    const std::unique_ptr<Process> child = run(GetParam().arguments(dir));
    EXPECT_EQ(child->wait_exit(10s), GetParam().exit_status);
    const std::string message = child->read_stderr(1s);
    // rfind from position 0 can match only at the very beginning, so this checks that the message
    // starts with the program's name.
    EXPECT_EQ(message.rfind("zuzov-sim: ", 0), 0u) << message;
    EXPECT_NE(message.find(GetParam().message_part), std::string::npos) << message;
    // The program has already ended, so whatever it printed is there and no waiting is needed.
    EXPECT_EQ(child->read_for(0ms), "") << "nothing on standard output";
}

INSTANTIATE_TEST_SUITE_P(, StartFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& row) { return std::string(row.param.name); });

// An empty regular file at the path, of any date: the program's own is
// nothing and goes; another user's is left to that user (a `touch` by nobody
// must neither be deleted by a root simulator nor be taken for a socket).
struct EmptyFileInTheWay {
    const char* name;
    bool own;
};

void PrintTo(const EmptyFileInTheWay& row, std::ostream* out) { *out << row.name; }

class EmptyFile : public SimProcessTest, public ::testing::WithParamInterface<EmptyFileInTheWay> {};

TEST_P(EmptyFile, OfItsOwnIsReplacedOfAnotherUserIsLeftAlone) {
    constexpr uid_t kNobody = 65534;
    if (!GetParam().own && geteuid() != 0) {
        GTEST_SKIP() << "giving a file to nobody needs root";
    }
    dir.write("dozizuze", "");
    const timespec far_future[2] = {
        {2145830400, 0}, {2145830400, 0}};  // 2037-12-31, far ahead where time_t has 32 bits
    ASSERT_EQ(utimensat(AT_FDCWD, socket_path().c_str(), far_future, 0), 0);
    if (!GetParam().own) {
        ASSERT_EQ(chown(socket_path().c_str(), kNobody, kNobody), 0);
    }

    if (GetParam().own) {
        ASSERT_TRUE(start());
        EXPECT_NE(sim->read_stderr(1s).find("removed the empty file " + socket_path()),
                  std::string::npos);
        return;
    }
    const std::unique_ptr<Process> child = run({"--socket", socket_path()});
    EXPECT_EQ(child->wait_exit(10s), 1);
    EXPECT_NE(child->read_stderr(1s).find(
                  "is not a socket but a regular file of 0 bytes owned by uid 65534; left alone"),
              std::string::npos);
    struct stat info {};
    ASSERT_EQ(lstat(socket_path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_uid, kNobody);
}

INSTANTIATE_TEST_SUITE_P(, EmptyFile,
                         ::testing::Values(EmptyFileInTheWay{"own", true},
                                           EmptyFileInTheWay{"another_users", false}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(Program, LeavesAFileInTheWayAlone) {
    dir.write("taken", "keep me");
    const std::unique_ptr<Process> child = run({"--socket", dir.file("taken")});
    EXPECT_EQ(child->wait_exit(10s), 1);
    // The table covers the message for this case; here the content is read back to show that the
    // file was neither removed nor emptied.
    std::ifstream file(dir.file("taken"));
    std::string kept;
    std::getline(file, kept);
    EXPECT_EQ(kept, "keep me");
}

}  // namespace

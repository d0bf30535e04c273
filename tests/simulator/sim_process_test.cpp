// zuzov-sim as a process, spoken to through the client library.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "fake_daemon.h"
#include "sim_client_fixture.h"

using namespace simulator_test;
using test_support::make_record;
using test_support::PtyProcess;
using test_support::UniqueFd;
namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

constexpr int32_t kOk = DAEMON_STATUS_OK;

void send_whole(int fd, const DaemonMessage& record) {
    ASSERT_EQ(send(fd, &record, sizeof record, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof record));
}

// One whole record from `fd`, waiting at most `limit` for each piece.
bool receive_within(int fd, DaemonMessage& record, std::chrono::milliseconds limit = 5s) {
    char* bytes = reinterpret_cast<char*>(&record);
    size_t have = 0;
    while (have < sizeof record) {
        pollfd readable{fd, POLLIN, 0};
        if (poll(&readable, 1, static_cast<int>(limit.count())) != 1) return false;
        const ssize_t n = recv(fd, bytes + have, sizeof record - have, 0);
        if (n <= 0) return false;
        have += static_cast<size_t>(n);
    }
    return true;
}

// A registered connection of this test process, outside the library's slots.
UniqueFd raw_channel() {
    UniqueFd fd(open_channel());
    if (fd) register_channel(fd.get());
    return fd;
}

using Simulator = SimClientTest;

// The requests of the serial commands against the built-in catalogue.
const CallCase kBridgeRequests[] = {
    {"ListCount", [] { return number(get_list_count()); }, "3"},
    {"ListName", [] { return shown(get_list_text(2)); }, "\"Road Trip\""},
    {"UnknownListName", [] { return shown(get_list_text(4)); }, "null"},
    {"TrackCount", [] { return number(get_track_count(1)); }, "4"},
    {"UnknownListTrackCount", [] { return number(get_track_count(0)); }, "-1"},
    {"Title", [] { return shown(text_query_6(2, 1)); }, "\"Gravel Hymn\""},
    {"Artist", [] { return shown(text_query_7(2, 1)); }, "\"Dust Orchard\""},
    {"Duration", [] { return number(value_query_16(2, 1)); }, "221"},
    {"Album", [] { return shown(text_query_14(2, 1)); }, "\"Mile Markers\""},
    {"FilePath", [] { return shown(text_query_5(2, 1)); },
     "\"/music/Road Trip/01 Gravel Hymn.mp3\""},
    {"UnknownTrackTitle", [] { return shown(text_query_6(2, 4)); }, "null"},
    {"UnknownTrackPath", [] { return shown(text_query_5(2, 4)); }, "\"\""},
    {"UnknownTrackDuration", [] { return number(value_query_16(5, 1)); }, "0"},
    {"Revision", [] { return shown(get_revision()); }, "\"zuzov-sim 1.0 (simulated player)\""},
    {"Volume", [] { return number(value_query_52()); }, "50"},
    {"Play", [] { return number(play(3, 2, 1)); }, "1"},
    {"PlayUnknown", [] { return number(play(3, 4, 0)); }, "0"},
    {"PlayBeyondTheEnd", [] { return number(play(3, 1, 4)); }, "0"},
    {"Stop", [] { return number(stop()); }, "1"},
    {"PlayMissingFile", [] { return number(play_file("/no/such.mp3", 0)); }, "0"},
    {"PlayCatalogueFile", [] { return number(play_file("/music/Jingles/02 Traffic News.mp3", 0)); },
     "1"},
    {"RandomInList", [] { return number(rand_disk(0)); }, "1"},
    {"RandomAll", [] { return number(rand_all(0)); }, "1"},
    {"RandomOff", [] { return number(rand_off()); }, "1"},
    {"Mode0", [] { return number(mode_0()); }, "1"},
    {"Mode1", [] { return number(mode_1()); }, "1"},
    {"Mode2", [] { return number(mode_2()); }, "1"},
    {"Mode3", [] { return number(mode_3()); }, "1"},
};

class SimBridgeRequests : public Simulator, public ::testing::WithParamInterface<CallCase> {};

TEST_P(SimBridgeRequests, Answer) { EXPECT_EQ(GetParam().calls(), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(, SimBridgeRequests, ::testing::ValuesIn(kBridgeRequests),
                         [](const auto& row) { return std::string(row.param.name); });

struct Seen {
    int result;
    int32_t list, track, position;
    std::string path;
};

Seen status_now() {
    Seen seen{0, 0, 0, 0, ""};
    char path[DAEMON_TEXT_SIZE] = "";
    seen.result = get_status(&seen.list, &seen.track, &seen.position, path);
    seen.path = path;
    return seen;
}

TEST_F(Simulator, PlayingAdvancesUntilStopped) {
    ASSERT_EQ(play(1, 2, 3), 1);
    Seen seen = status_now();
    EXPECT_EQ(seen.result, 1);
    EXPECT_EQ(seen.list, 1);
    EXPECT_EQ(seen.track, 2);
    EXPECT_EQ(seen.position, 3);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (seen.position == 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        seen = status_now();
    }
    EXPECT_EQ(seen.position, 4) << "the position moves on with time";
    ASSERT_EQ(stop(), 1);
    seen = status_now();
    EXPECT_EQ(seen.result, 0);
    EXPECT_EQ(seen.list, 1);
    EXPECT_EQ(seen.track, 2);
    EXPECT_EQ(seen.position, 0);
}

TEST_F(Simulator, PlayingAFileReportsItsPath) {
    const std::string file = dir.write("song.mp3", std::string(16000 * 30, 'x'));
    ASSERT_EQ(play_file(file.c_str(), 12), 1);
    const Seen seen = status_now();
    EXPECT_EQ(seen.result, 1);
    EXPECT_EQ(seen.list, -1);
    EXPECT_EQ(seen.track, -1);
    EXPECT_GE(seen.position, 12);
    EXPECT_EQ(seen.path, file);
    ASSERT_EQ(play_file(file.c_str(), 30), 0) << "30 s is past the end of a 30 s file";
}

// Requests sent without waiting, then one request whose reply must be the next record.
struct QuietCase {
    const char* name;
    std::vector<DaemonMessage> answered_first;
    std::vector<DaemonMessage> unanswered;
    DaemonMessage asked;
    int32_t p0;
    std::string text;
};

void PrintTo(const QuietCase& c, std::ostream* out) { *out << c.name; }

const QuietCase kQuiet[] = {
    {"Post19", {}, {make_record(19, 0, 0, 0, 0, "first line")}, make_record(54), 0, "first line"},
    {"Post57", {}, {make_record(57, 0, 0, 0, 0, "second")}, make_record(55), 0, "second"},
    {"Posts19And57",
     {},
     {make_record(19, 0, 0, 0, 0, "a"), make_record(57, 0, 0, 0, 0, "b"),
      make_record(19, 0, 0, 0, 0, "c")},
     make_record(54),
     0,
     "c"},
    {"Request17After80",
     {make_record(80)},
     {make_record(17, 0, 0, 0, 35)},
     make_record(52),
     35,
     ""},
};

class NoReply : public Simulator, public ::testing::WithParamInterface<QuietCase> {};

TEST_P(NoReply, NextRecordAnswersTheNextRequest) {
    const UniqueFd fd = raw_channel();
    ASSERT_TRUE(fd);
    for (DaemonMessage request : GetParam().answered_first) {
        ASSERT_TRUE(exchange_message(fd.get(), &request));
        ASSERT_EQ(request.status, kOk);
    }
    for (const DaemonMessage& request : GetParam().unanswered) send_whole(fd.get(), request);
    DaemonMessage asked = GetParam().asked;
    ASSERT_TRUE(exchange_message(fd.get(), &asked));
    EXPECT_EQ(asked.code, GetParam().asked.code) << "a reply to an unanswered request came first";
    EXPECT_EQ(asked.param0, GetParam().p0);
    EXPECT_EQ(std::string(asked.text), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(, NoReply, ::testing::ValuesIn(kQuiet),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(Simulator, Request17IsAnsweredBefore80AndAfterwardsNotEvenOnANewConnection) {
    DaemonMessage request = make_record(17, 0, 0, 0, 20);
    UniqueFd first = raw_channel();
    ASSERT_TRUE(exchange_message(first.get(), &request));
    EXPECT_EQ(request.code, 17);
    DaemonMessage accepted = make_record(80);
    ASSERT_TRUE(exchange_message(first.get(), &accepted));
    first = UniqueFd();

    const UniqueFd again = raw_channel();  // same process, so the same registration value
    send_whole(again.get(), make_record(17, 0, 0, 0, 25));
    DaemonMessage volume = make_record(52);
    ASSERT_TRUE(exchange_message(again.get(), &volume));
    EXPECT_EQ(volume.code, 52);
    EXPECT_EQ(volume.param0, 25);
}

TEST_F(Simulator, RecordsArrivingInPiecesAreReassembled) {
    const UniqueFd fd = raw_channel();
    const DaemonMessage request = make_record(REQ_GET_LIST_TEXT, 0, 3);
    const char* bytes = reinterpret_cast<const char*>(&request);
    for (size_t i = 0; i < sizeof request; ++i) ASSERT_EQ(send(fd.get(), bytes + i, 1, 0), 1);
    DaemonMessage reply{};
    ASSERT_TRUE(receive_within(fd.get(), reply));
    EXPECT_EQ(reply.status, kOk);
    EXPECT_STREQ(reply.text, "Jingles");
}

TEST_F(Simulator, BackToBackRequestsAreAnsweredInOrder) {
    const UniqueFd fd = raw_channel();
    DaemonMessage requests[3] = {make_record(3, 0, 1), make_record(3, 0, 2), make_record(1)};
    ASSERT_EQ(send(fd.get(), requests, sizeof requests, 0), static_cast<ssize_t>(sizeof requests));
    const char* expected[] = {"Morning Coffee", "Road Trip", ""};
    for (const char* text : expected) {
        DaemonMessage reply{};
        ASSERT_TRUE(receive_within(fd.get(), reply));
        EXPECT_STREQ(reply.text, text);
    }
}

TEST_F(Simulator, ManyConnectionsEachGetTheirOwnReplies) {
    std::vector<UniqueFd> channels;
    for (int i = 0; i < 8; ++i) channels.push_back(raw_channel());
    for (int i = 0; i < 8; ++i) {
        send_whole(channels[static_cast<size_t>(i)].get(),
                   make_record(REQ_VALUE_QUERY_16, 0, 2, i % 3 + 1));
    }
    const int32_t durations[] = {221, 183, 264};
    for (int i = 7; i >= 0; --i) {
        DaemonMessage reply{};
        ASSERT_TRUE(receive_within(channels[static_cast<size_t>(i)].get(), reply)) << i;
        EXPECT_EQ(reply.param3, durations[i % 3]) << i;
    }
}

// Starting and ending the program.
class Program : public SimProcessTest {};

TEST_F(Program, SaysWhereItServes) {
    ASSERT_TRUE(start());
    const std::string line = "zuzov-sim: 3 lists, 10 tracks, serving on " + socket_path() + "\n";
    EXPECT_EQ(sim->read_bytes(line.size()), line);
}

class EndingSignal : public SimProcessTest, public ::testing::WithParamInterface<int> {};

TEST_P(EndingSignal, EndsCleanlyAndRemovesTheSocket) {
    ASSERT_TRUE(start());
    kill(sim->pid(), GetParam());
    EXPECT_EQ(sim->wait_exit(10s), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket_path()))) << "socket left behind";
    EXPECT_EQ(sim->read_stderr(1s), "");
}

INSTANTIATE_TEST_SUITE_P(, EndingSignal, ::testing::Values(SIGINT, SIGTERM), [](const auto& row) {
    return row.param == SIGINT ? "Interrupt" : "Terminate";
});

TEST_F(Program, TakesOverAStaleSocket) {
    {
        const UniqueFd fd(socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socket_path().c_str());
        ASSERT_EQ(bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }
    ASSERT_TRUE(fs::is_socket(socket_path()));
    ASSERT_FALSE(answers(socket_path()));
    ASSERT_TRUE(start());
    close_all_channels();
    ASSERT_EQ(client_open(0), 1);
    EXPECT_EQ(get_list_count(), 3);
    close_all_channels();
}

TEST_F(Program, RefusesWhenADaemonAlreadyAnswers) {
    ASSERT_TRUE(start());
    const std::unique_ptr<PtyProcess> second = run({"--socket", socket_path()});
    EXPECT_EQ(second->wait_exit(10s), 3);
    const std::string message = second->read_stderr(1s);
    EXPECT_NE(message.find("a daemon already answers on " + socket_path()), std::string::npos)
        << message;
    EXPECT_TRUE(answers(socket_path())) << "the first one keeps its socket";
}

TEST_F(Program, HelpSaysItAll) {
    const std::unique_ptr<PtyProcess> help = run({"--help"});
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
     1, "is not a socket"},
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
    const std::unique_ptr<PtyProcess> child = run(GetParam().arguments(dir));
    EXPECT_EQ(child->wait_exit(10s), GetParam().exit_status);
    const std::string message = child->read_stderr(1s);
    EXPECT_EQ(message.rfind("zuzov-sim: ", 0), 0u) << message;
    EXPECT_NE(message.find(GetParam().message_part), std::string::npos) << message;
    EXPECT_EQ(child->read_for(0ms), "") << "nothing on standard output";
}

INSTANTIATE_TEST_SUITE_P(, StartFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(Program, LeavesAFileInTheWayAlone) {
    dir.write("taken", "keep me");
    const std::unique_ptr<PtyProcess> child = run({"--socket", dir.file("taken")});
    EXPECT_EQ(child->wait_exit(10s), 1);
    std::ifstream file(dir.file("taken"));
    std::string kept;
    std::getline(file, kept);
    EXPECT_EQ(kept, "keep me");
}

}  // namespace

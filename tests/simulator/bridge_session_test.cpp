// SPDX-License-Identifier: MIT
// A whole listening session: the bridge program on a pseudo-terminal, as on
// its serial line, against zuzov-sim with the built-in catalogue.
#include <chrono>
#include <string>
#include <thread>

#include "framed.h"
#include "sim_process.h"

using namespace simulator_test;
using namespace std::chrono_literals;
using test_support::on_terminal;
using test_support::Process;

namespace {

const std::string kBanner = test_support::framed("TOLVANEX 1.2 $Revision: 1.26 $", 0);

// Talks to the bridge's terminal alone; the simulator from the base class is reached through the
// bridge, so a reply tests both programs.
class BridgeSession : public SimProcessTest {
  protected:
    // The order matters: the settings file must exist before the programs start, and the simulator
    // must run before the bridge that uses it.
    void SetUp() override {
        dir.write("zerizar.ini", "serial_port_speed=38400\nserial_protocol_version=0\n");
        ASSERT_TRUE(start());
        bridge = std::make_unique<Process>(
            on_terminal(test_support::program_command(TOLVANEX_BRIDGE_PROGRAM)));
        // Takes the banner off the terminal, or the first ask() would read it as part of its
        // reply.
        ASSERT_EQ(bridge->read_bytes(kBanner.size()), kBanner);
    }

    // Sends a command line and returns its reply line, without its CR LF.
    std::string ask(const std::string& line) {
        bridge->send(line + "\r");
        std::string reply;
        while (reply.size() < 2 || reply.compare(reply.size() - 2, 2, "\r\n") != 0) {
            // One byte at a time, so nothing after the CR LF is taken from the next reply. The 5 s
            // apply to each byte, not to the whole line.
            const std::string byte = bridge->read_bytes(1, 5s);
            // Keeps what did arrive, so a failed comparison shows how far the reply got.
            if (byte.empty()) return reply + "<no reply>";
            reply += byte;
        }
        return reply.substr(0, reply.size() - 2);
    }

    // Commands without a reply: the next reply must be the next command's.
    void tell(const std::string& line) { bridge->send(line + "\r"); }

    // STATUS until its reply differs from `before`, for at most a few seconds.
    std::string status_after(const std::string& before) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        std::string now = ask("STATUS");
        // On timeout the unchanged reply is returned, and the caller's own check then fails.
        while (now == before && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
            now = ask("STATUS");
        }
        return now;
    }

    std::unique_ptr<Process> bridge;
};

// The parts of a "P volume list track position" reply.
struct Playing {
    std::string head;  // "P 50 1 2"
    int position = -1;
};

// Splits at the last blank because a file path may contain blanks: "F 50 /m/my song.mp3 5" gives
// the head "F 50 /m/my song.mp3" and position 5. A reply without a blank gives an empty head and
// -1; a last word that is no number makes std::stoi throw, which fails the test.
Playing playing(const std::string& reply) {
    const size_t blank = reply.rfind(' ');
    if (blank == std::string::npos) return {};
    return {reply.substr(0, blank), std::stoi(reply.substr(blank + 1))};
}

struct Browse {
    const char* command;
    const char* reply;
};

TEST_F(BridgeSession, ListBrowsePlayWatchPlayAFileStop) {
    const Browse browsing[] = {
        {"NUMLIST", "3"},
        {"PLST 1", "Morning Coffee"},
        {"plst 3", "Jingles"},
        {"PLST 4", "(null)"},
        {"NUMTRACK 2", "3"},
        {"NUMTRACK 7", "-1"},
        {"TRACKINFO 2 1",
         "Gravel Hymn|Dust Orchard|221|Mile Markers|/music/Road Trip/01 Gravel Hymn.mp3"},
        {"TRACKINFO 1 4",
         "Sugar and Rain|Ilse Varga Quartet|227|Window Seat|/music/Morning Coffee/04 Sugar and "
         "Rain.mp3"},
        {"TRACKINFO 2 9", "(null)|(null)|0|(null)|"},
        {"GETREV", "zuzov-sim 1.0 (simulated player)"},
        {"STATUS", "S 50 0 0 0"},
        {"HELLO", "Invalid command"},
    };
    for (const Browse& step : browsing) EXPECT_EQ(ask(step.command), step.reply) << step.command;

    tell("PLAY 2 3 10");
    Playing now = playing(ask("STATUS"));
    EXPECT_EQ(now.head, "P 50 2 3");
    // At least 10, not exactly 10, since time may pass between the two commands.
    EXPECT_GE(now.position, 10);
    const std::string first = "P 50 2 3 " + std::to_string(now.position);
    now = playing(status_after(first));
    EXPECT_EQ(now.head, "P 50 2 3") << "still the same track";
    EXPECT_GT(now.position, playing(first).position) << "the position moves on with time";

    tell("STOP");
    // Stopping a list track keeps its list and track numbers and resets the position.
    EXPECT_EQ(ask("STATUS"), "S 50 2 3 0");

    // The blank in the name checks that PLAYFILE takes the start position from the end of the
    // line. At 16000 bytes a second the size stands for 60 seconds.
    const std::string file = dir.write("my song.mp3", std::string(16000 * 60, 'x'));
    tell("PLAYFILE " + file + " 5");
    const std::string file_status = ask("STATUS");
    EXPECT_EQ(file_status.rfind("F 50 " + file + " ", 0), 0u) << file_status;
    EXPECT_GE(playing(file_status).position, 5);

    tell("STOP");
    EXPECT_EQ(ask("STATUS"), "S 50 0 0 0");
}

TEST_F(BridgeSession, AShortTrackEndsAndTheNextOnePlays) {
    tell("MODE 0");
    tell("RANDOFF");
    tell("PLAY 3 1 3");  // the last second of a 4-second jingle
    EXPECT_EQ(playing(status_after("P 50 3 1 3")).head, "P 50 3 2");
}

TEST_F(BridgeSession, RepeatTrackModeStartsTheTrackAgain) {
    tell("MODE 2");
    tell("PLAY 3 1 3");
    const Playing again = playing(status_after("P 50 3 1 3"));
    EXPECT_EQ(again.head, "P 50 3 1");
    // The head alone would also fit a track that simply played on; a position below 3 shows that
    // it started again.
    EXPECT_LT(again.position, 3);
}

TEST_F(BridgeSession, BridgeCarriesOnWhenTheSimulatorEnds) {
    EXPECT_EQ(ask("NUMLIST"), "3");
    kill(sim->pid(), SIGTERM);
    // Waiting for the end makes sure that the next commands meet a simulator that is gone.
    ASSERT_EQ(sim->wait_exit(10s), 0);
    EXPECT_EQ(ask("STATUS"), "F -1  0") << "nothing answered: the previous values, volume -1";
    EXPECT_EQ(ask("NUMLIST"), "-1") << "the control channel is closed now";
}

}  // namespace

// tolvanex-remote against the bridge program and the simulated daemon, on a
// pseudo-terminal pair of its own and on a line the test relays (and spoils).
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "commands.h"
#include "os/process_stat.h"
#include "os/terminal.h"
#include "sim_process.h"
#include "test_process.h"

using namespace simulator_test;
using namespace std::chrono_literals;
using os::UniqueFd;
using test_support::on_terminal;
using test_support::Process;
using test_support::Stream;

namespace {

struct Ran {
    int status = -1;
    std::string out, err;
};

std::string contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// tolvanex-remote with these arguments and standard input, in the working
// folder; what it printed and its exit status.
Ran run_remote(const std::vector<std::string>& arguments, const std::string& input = "") {
    std::vector<std::string> command = test_support::program_command(TOLVANEX_REMOTE_PROGRAM);
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::ofstream("remote.in", std::ios::binary) << input;
    test_support::Process remote(test_support::Launch{
        .command = command,
        .streams = {Stream::file, Stream::file, Stream::file},
        .files = {"remote.in", "remote.out", "remote.err"},
    });
    Ran ran;
    if (const std::optional<int> status = remote.wait_exit(60s)) {
        ran.status = *status;
    } else {
        ran.status = remote.end();
        ADD_FAILURE() << "tolvanex-remote did not end";
    }
    ran.out = contents("remote.out");
    ran.err = contents("remote.err");
    return ran;
}

// The words as one shell command line.
std::string shell_words(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        if (!line.empty()) line += ' ';
        line += '\'';
        for (const char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

const std::string kBridge = shell_words(test_support::program_command(TOLVANEX_BRIDGE_PROGRAM));

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// As the bridge sends it in `framing`: 10 and 13 characters get a blank.
std::string as_sent(const std::string& text, int framing) {
    return framing == 1 && (text.size() == 10 || text.size() == 13) ? text + " " : text;
}

class RemoteSession : public SimProcessTest, public ::testing::WithParamInterface<int> {
  protected:
    void SetUp() override {
        dir.write("zerizar.ini", "serial_protocol_version=" + std::to_string(GetParam()) + "\n");
        ASSERT_TRUE(start());
    }
    std::vector<std::string> framing_options() const {
        return {"--framing", std::to_string(GetParam()), "--run", kBridge};
    }
};

struct Step {
    std::string command;
    std::string reply;    // "" for a command without a reply
    bool prefix = false;  // the reply starts with this (a position moves on)
};

TEST_P(RemoteSession, PrintsTheReplyOfEveryCommand) {
    const std::string file = dir.write("my song.mp3", std::string(16000 * 60, 'x'));
    const std::vector<Step> session = {
        {"NUMLIST", "3"},
        {"plst 1", "Morning Coffee"},
        {"NUMTRACK 2", "3"},
        {"TRACKINFO 2 1",
         "Gravel Hymn|Dust Orchard|221|Mile Markers|/music/Road Trip/01 Gravel Hymn.mp3"},
        {"GETREV", "zuzov-sim 1.0 (simulated player)"},
        {"STATUS", "S 50 0 0 0"},
        {"MODE 0", ""},
        {"RANDOFF", ""},
        {"RANDALL", ""},
        {"RANDDISK", ""},
        {"PLAY 2 3 10", ""},
        {"STATUS", "P 50 2 3 ", true},
        {"STOP", ""},
        {"STATUS", "S 50 2 3 0"},
        {"PLAYFILE " + file + " 5", ""},
        {"STATUS", "F 50 " + file + " ", true},
        {"STOP", ""},
        {"HELLO", "Invalid command"},
    };
    std::vector<std::string> arguments = framing_options();
    std::vector<const Step*> replied;
    for (const Step& step : session) {
        arguments.push_back(step.command);
        if (!step.reply.empty()) replied.push_back(&step);
    }
    const Ran ran = run_remote(arguments);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err, "");
    const std::vector<std::string> printed = lines_of(ran.out);
    ASSERT_EQ(printed.size(), replied.size()) << ran.out;
    for (size_t i = 0; i < printed.size(); ++i) {
        const Step& step = *replied[i];
        if (step.prefix) {
            EXPECT_EQ(printed[i].rfind(step.reply, 0), 0u) << step.command << ": " << printed[i];
        } else {
            EXPECT_EQ(printed[i], as_sent(step.reply, GetParam())) << step.command;
        }
    }
}

TEST_P(RemoteSession, ReadsCommandsFromStandardInputAndShowsFramesInHex) {
    const Ran ran = run_remote(
        [&] {
            std::vector<std::string> options = framing_options();
            options.push_back("-x");
            return options;
        }(),
        "NUMLIST\nSTOP\r\nPLST 3\n");
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "3\nJingles\n");
    const std::string numlist_reply =
        GetParam() == 0 ? "< 33 0d 0a  reply" : "< 01 00 33 33 0d 0a  reply";
    EXPECT_NE(ran.err.find("> 4e 55 4d 4c 49 53 54 0d  command\n" + numlist_reply + "\n"),
              std::string::npos)
        << ran.err;
    EXPECT_NE(ran.err.find("> 53 54 4f 50 0d  command\n> 50 4c 53 54 20 33 0d  command\n"),
              std::string::npos)
        << "STOP gets no reply: " << ran.err;
}

TEST_P(RemoteSession, TheOtherFramingIsAnError) {
    const Ran ran =
        run_remote({"--framing", std::to_string(1 - GetParam()), "--run", kBridge, "NUMLIST"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out, "");
    EXPECT_NE(ran.err.find("banner"), std::string::npos) << ran.err;
}

TEST_P(RemoteSession, EndedBySignalItEndsTheProgramItStarted) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        std::remove("bridge.pid");
        std::vector<std::string> command = test_support::program_command(TOLVANEX_REMOTE_PROGRAM);
        command.insert(command.end(), {"-f", std::to_string(GetParam()), "--run",
                                       "echo $$ > bridge.pid; exec " + kBridge});
        test_support::Process remote(test_support::piped(command));
        ASSERT_TRUE(remote.send("NUMLIST\n"));
        ASSERT_EQ(remote.read_line(), "3\n") << "the session is under way";
        const pid_t bridge = std::stoi(contents("bridge.pid"));
        EXPECT_EQ(remote.stop(signal_number), 128 + signal_number);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!os::process_gone(bridge) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_TRUE(os::process_gone(bridge)) << "signal " << signal_number;
    }
}

INSTANTIATE_TEST_SUITE_P(Framing, RemoteSession, ::testing::Values(0, 1));

// No daemon answers: the bridge says so instead of its banner.
class RemoteWithoutDaemon : public ::testing::TestWithParam<int> {
  protected:
    test_support::TempDir dir;
};

TEST_P(RemoteWithoutDaemon, ReportsTheConnectionError) {
    dir.write("zerizar.ini", "serial_protocol_version=" + std::to_string(GetParam()) + "\n");
    const auto started = std::chrono::steady_clock::now();
    const Ran ran = run_remote({"-f", std::to_string(GetParam()), "--run", kBridge, "NUMLIST"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find("cannot reach the player daemon: \"ERROR Couldn't connect to zuzov"),
              std::string::npos)
        << ran.err;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s)
        << "it ends the bridge rather than wait for the bridge's pause";
}

INSTANTIATE_TEST_SUITE_P(Framing, RemoteWithoutDaemon, ::testing::Values(0, 1));

// The bridge on a pseudo-terminal of its own, relayed to a second pair whose
// slave is the remote's serial device; one byte of what the bridge sends is
// changed on the way.
class SpoiledLine : public SimProcessTest {
  protected:
    void SetUp() override {
        dir.write("zerizar.ini", "serial_protocol_version=1\n");
        ASSERT_TRUE(start());
        termios raw{};
        cfmakeraw(&raw);
        std::optional<os::TerminalPair> pair = os::open_terminal_pair(raw);
        ASSERT_TRUE(pair);
        master_ = std::move(pair->master);
        slave_ = std::move(pair->slave);
        device = pair->slave_path;
        bridge = std::make_unique<Process>(
            on_terminal(test_support::program_command(TOLVANEX_BRIDGE_PROGRAM)));
    }
    void TearDown() override {
        stop_ = true;
        if (relay_.joinable()) relay_.join();
    }

    // Relays both ways; the bridge's byte number `spoiled` (from 0) is changed.
    void relay(size_t spoiled) {
        relay_ = std::thread([this, spoiled] {
            size_t sent = 0;
            while (!stop_) {
                pollfd ends[] = {{master_.get(), POLLIN, 0}, {bridge->terminal(), POLLIN, 0}};
                if (poll(ends, 2, 20) <= 0) continue;
                char bytes[4096];
                if (ends[0].revents & POLLIN) {
                    const ssize_t n = read(master_.get(), bytes, sizeof bytes);
                    if (n > 0) bridge->send({bytes, static_cast<size_t>(n)});
                }
                if (ends[1].revents & POLLIN) {
                    const ssize_t n = read(bridge->terminal(), bytes, sizeof bytes);
                    if (n <= 0) continue;
                    if (spoiled >= sent && spoiled < sent + static_cast<size_t>(n)) {
                        bytes[spoiled - sent] ^= 0x20;
                    }
                    sent += static_cast<size_t>(n);
                    [[maybe_unused]] const ssize_t written =
                        write(master_.get(), bytes, static_cast<size_t>(n));
                }
            }
        });
    }

    std::string device;
    std::unique_ptr<Process> bridge;

  private:
    UniqueFd master_, slave_;
    std::thread relay_;
    std::atomic<bool> stop_{false};
};

// The banner's frame is 35 bytes, the reply "3" 6: byte 43 is the first of
// GETREV's reply text.
constexpr size_t kGetrevText = 35 + 6 + 2;

TEST_F(SpoiledLine, ABadChecksumEndsTheSessionAndSaysSo) {
    relay(kGetrevText);
    const Ran ran = run_remote({"--device", device, "--framing", "1", "--speed", "115200", "-x",
                                "NUMLIST", "GETREV", "NUMLIST"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out, "3\n") << "the replies before the spoiled one are printed";
    EXPECT_NE(ran.err.find("reply to \"GETREV\": bad checksum (the text as received: "
                           "\"Zuzov-sim 1.0 (simulated player)\")"),
              std::string::npos)
        << ran.err;
    EXPECT_NE(ran.err.find("59 0d 0a  bad checksum\n"), std::string::npos) << ran.err;
}

TEST_F(SpoiledLine, UnspoiledTheSameSessionSucceeds) {
    relay(SIZE_MAX);
    const Ran ran =
        run_remote({"--device", device, "--framing", "1", "NUMLIST", "GETREV", "NUMLIST"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "3\nzuzov-sim 1.0 (simulated player)\n3\n");
}

// The remote's own list of commands without a reply, against what the bridge
// does with each command word written in several ways.
class ReplyTable : public SimProcessTest {};

TEST_F(ReplyTable, AgreesWithTheBridgeOnWhichLinesGetAReply) {
    dir.write("zerizar.ini", "serial_protocol_version=0\n");
    ASSERT_TRUE(start());
    Process bridge(on_terminal(test_support::program_command(TOLVANEX_BRIDGE_PROGRAM)));
    const std::string banner = "TOLVANEX 1.2 $Revision: 1.26 $\r\n";
    ASSERT_EQ(bridge.read_bytes(banner.size()), banner);
    // The reply of this command is no other's here.
    const std::string sentinel = "PLST 3", sentinel_reply = "Jingles\r\n";
    const std::vector<std::string> words = {
        "NUMLIST", "PLST",    "NUMTRACK", "TRACKINFO", "PLAY", "PLAYFILE", "STOP", "STATUS",
        "RANDOFF", "RANDALL", "RANDDISK", "GETREV",    "MODE", "HELLO",    "P",    ""};
    std::vector<std::string> lines;
    for (const std::string& word : words) {
        std::string lower = word;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        lines.insert(lines.end(), {word, lower, word + " 1 2 3", word + "X",
                                   word.substr(0, word.size() ? word.size() - 1 : 0)});
    }
    for (const std::string& line : lines) {
        bridge.send(line + "\r" + sentinel + "\r");
        int replies = 0;
        for (std::string reply;; ++replies) {
            reply.clear();
            while (reply.size() < 2 || reply.compare(reply.size() - 2, 2, "\r\n") != 0) {
                const std::string byte = bridge.read_bytes(1, 5s);
                ASSERT_FALSE(byte.empty()) << "no reply after " << line;
                reply += byte;
            }
            if (reply == sentinel_reply) break;
        }
        EXPECT_LE(replies, 1) << line;
        EXPECT_EQ(remote::expects_reply(line), replies == 1) << '"' << line << '"';
    }
}

TEST(RemoteProgram, AMissingReplyOrAClosedLineIsAnError) {
    test_support::TempDir dir;
    const std::string banner = "printf 'TOLVANEX 1.2\\r\\n'";
    Ran ran = run_remote({"--timeout", "0.3", "--run", banner + "; sleep 5", "STOP", "NUMLIST"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find("reply to \"NUMLIST\": nothing came within 0.3 s"), std::string::npos)
        << ran.err;

    ran = run_remote({"--run", banner, "NUMLIST"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find("the line closed"), std::string::npos) << ran.err;

    ran = run_remote({"--timeout", "0.3", "--run", "sleep 5", "NUMLIST"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find("waiting for the bridge's banner: nothing came"), std::string::npos)
        << ran.err;

    ran = run_remote({"--run", banner + "; printf 'early\\r\\n'; sleep 5", "STOP", "NUMLIST"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find("a frame no command asked for came: \"early\""), std::string::npos)
        << ran.err;
}

TEST(RemoteProgram, HelpVersionAndWrongUse) {
    test_support::TempDir dir;
    Ran ran = run_remote({"--help"});
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out.rfind("Usage: tolvanex-remote ", 0), 0u) << ran.out;
    ran = run_remote({"-V"});
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out, "tolvanex-remote 1.2\n");

    struct Wrong {
        std::vector<std::string> arguments;
        const char* says;
    };
    const std::string long_command(remote::kMaxCommandLength + 1, 'A');
    const Wrong wrong[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"NUMLIST"}, "either --device PATH or --run COMMAND"},
        {{"--device", "x", "--run", "y"}, "either --device PATH or --run COMMAND"},
        {{"--framing", "2", "--run", "true"}, "--framing wants 0 or 1, not '2'"},
        {{"--speed=100", "--run", "true"}, "--speed wants one of 300"},
        {{"-t", "soon", "--run", "true"}, "--timeout wants a number of seconds from 0.001"},
        {{"-t0", "--run", "true"},
         "--timeout wants a number of seconds from 0.001 to 86400, not '0'"},
        {{"-nq", "--run", "true"}, "unknown option '-q'"},
        {{"--run"}, "--run needs a value"},
        {{"-n", "--run", "true", "NUM\rLIST"}, "a line end inside a command"},
        {{"-n", "--run", "true", long_command}, "a command longer than 1022 characters"},
    };
    for (const Wrong& row : wrong) {
        ran = run_remote(row.arguments);
        EXPECT_EQ(ran.status, 2) << row.says;
        EXPECT_NE(ran.err.find(row.says), std::string::npos) << ran.err;
    }
    ran = run_remote({"--device", dir.file("none"), "NUMLIST"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find("cannot open"), std::string::npos) << ran.err;
}

}  // namespace

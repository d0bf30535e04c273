// SPDX-License-Identifier: MIT
// tolvanex-remote against the bridge program and the simulated daemon, on a
// pseudo-terminal pair of its own and on a line the test relays (and spoils).
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "bridge/commands.h"
#include "os/process_stat.h"
#include "os/terminal.h"
#include "remote/cli/commands.h"
#include "remote/cli/session.h"
#include "remote/cli/typed_commands.h"
#include "serial_line/line_texts.h"
#include "sim_process.h"
#include "test_process.h"

using namespace simulator_test;
using namespace std::chrono_literals;
using os::UniqueFd;
using test_support::on_terminal;
using test_support::Process;
using test_support::Stream;

namespace {

// Runs the command-line remote as a separate process and checks its standard output, error text
// and exit status, with both framings of the serial line. Most tests go through run_remote, which
// feeds input from a file, waits for the end and returns a Ran; tests that type, send signals or
// inspect a live process hold a Process themselves. The peer is the real bridge talking to the
// simulated daemon, or a few shell commands that play a bridge and can misbehave on purpose.
// Settings must be in zerizar.ini before a bridge starts, and a bridge's banner comes ahead of its
// first reply, so tests that talk to a bridge directly read or count the banner first.
struct Ran {
    int status = -1;
    std::string out, err;
    long peak_kib = 0;  // the most resident memory it held
    std::chrono::steady_clock::duration took{};
};

std::string contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// tolvanex-remote with these arguments and standard input, in the working
// folder; what it printed and its exit status.
Ran run_remote(const std::vector<std::string>& arguments, const std::string& input = "",
               std::chrono::milliseconds patience = 60s) {
    std::vector<std::string> command = test_support::program_command(TOLVANEX_REMOTE_PROGRAM);
    command.insert(command.end(), arguments.begin(), arguments.end());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file. The program started below therefore finds its whole input there.
    std::ofstream("remote.in", std::ios::binary) << input;
    const auto started = std::chrono::steady_clock::now();
    // All three streams are files and not pipes, so however much the program prints, it cannot
    // block on a full pipe while this function only waits for its end.
    test_support::Process remote(test_support::Launch{
        .command = command,
        .streams = {Stream::file, Stream::file, Stream::file},
        .files = {"remote.in", "remote.out", "remote.err"},
    });
    Ran ran;
    if (const std::optional<int> status = remote.wait_exit(patience)) {
        ran.status = *status;
    } else {
        // The program overran its patience: it is ended here and the status taken from that.
        // ADD_FAILURE marks the test failed but lets the function go on, so the output so far is
        // still collected for the caller's messages.
        ran.status = remote.end();
        ADD_FAILURE() << "tolvanex-remote did not end";
    }
    ran.took = std::chrono::steady_clock::now() - started;
    ran.peak_kib = remote.peak_memory_kib();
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
        // Inside single quotes a shell takes everything literally except the quote itself, so a
        // quote closes the string, adds an escaped quote and opens it again: it's becomes
        // 'it'\''s'.
        for (const char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

// Already quoted for a shell, so it can be pasted into a --run command line, also behind "exec ".
const std::string kBridge = shell_words(test_support::program_command(TOLVANEX_BRIDGE_PROGRAM));

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // The line ends are dropped, and a final line end adds no empty line: "3\nJingles\n" gives two
    // entries. An empty line in the middle is kept and would upset a count of replies.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// As the bridge sends it in `framing`: 10 and 13 characters get a blank.
std::string as_sent(const std::string& text, int framing) {
    // "S 50 0 0 0" has 10 characters, so framing 1 delivers it with a blank at the end and framing
    // 0 as it is. "Morning Coffee" has 14 and is the same in both.
    return framing == 1 && (text.size() == 10 || text.size() == 13) ? text + " " : text;
}

// What the program writes up to and including `marker`; all it wrote when
// the marker does not come within 10 s.
std::string read_through(Process& program, const std::string& marker) {
    std::string out;
    while (!out.ends_with(marker)) {
        const std::string byte = program.read_bytes(1, 10s);
        if (byte.empty()) break;
        out += byte;
    }
    return out;
}

class RemoteSession : public SimProcessTest, public ::testing::WithParamInterface<int> {
  protected:
    void SetUp() override {
        // The test parameter is the framing number. It goes into the settings before any bridge is
        // launched, and framing_options gives the remote the same number, so both ends agree
        // unless a test passes another one.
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
    // The file name contains a blank, so the path in PLAYFILE has to be told apart from the number
    // that follows it.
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
    // Points into session, which is constant and outlives the run, so the pointers stay good.
    std::vector<const Step*> replied;
    for (const Step& step : session) {
        arguments.push_back(step.command);
        // Silent commands print nothing, not even an empty line. Leaving them out keeps the two
        // lists in step: the 18 steps above should print 10 lines.
        if (!step.reply.empty()) replied.push_back(&step);
    }
    const Ran ran = run_remote(arguments);
    // The last command is unknown to the bridge, yet the status is 0: "Invalid command" is a reply
    // like the others and no failure of the session.
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err, "");
    const std::vector<std::string> printed = lines_of(ran.out);
    // Must stop the test on a mismatch, because the loop below uses the index of a printed line to
    // look into replied.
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
    // In framing 1 the text "3" travels as its length in two bytes, low byte first (01 00), the
    // text (33), a checksum that here is also 33, then CR and LF. Framing 0 has only the text and
    // the line end.
    const std::string numlist_reply =
        GetParam() == 0 ? "< 33 0d 0a  reply" : "< 01 00 33 33 0d 0a  reply";
    // Each command goes out with a single CR at its end. The second input line ends in CR LF, and
    // the hex of STOP below shows that its own CR is not sent twice.
    EXPECT_NE(ran.err.find("> 4e 55 4d 4c 49 53 54 0d  command\n" + numlist_reply + "\n"),
              std::string::npos)
        << ran.err;
    EXPECT_NE(ran.err.find("> 53 54 4f 50 0d  command\n> 50 4c 53 54 20 33 0d  command\n"),
              std::string::npos)
        << "STOP gets no reply: " << ran.err;
}

TEST_P(RemoteSession, TheOtherFramingIsNamed) {
    const std::string framing = std::to_string(GetParam());
    const std::string named = "is the bridge in framing " + framing + "?";
    for (const char* banner : {"--banner", "--no-banner"}) {
        // One minus the parameter is the framing the bridge does not use. With the bridge in
        // framing 0 the remote is told 1, and its message must name 0, the one that would work.
        const Ran ran = run_remote(
            {"-f", std::to_string(1 - GetParam()), banner, "-t", "2", "--run", kBridge, "NUMLIST"});
        EXPECT_EQ(ran.status, 1) << banner;
        EXPECT_EQ(ran.out, "") << banner << ": nothing is taken for a reply";
        EXPECT_NE(ran.err.find(named), std::string::npos) << banner << ": " << ran.err;
    }
}

TEST_P(RemoteSession, TheBannerOfABridgeThatStartsLateIsNoReply) {
    // The command waits on the line, already set up, until the bridge reads
    // it; its banner comes first. No echo of the command may come back.
    for (int run = 0; run < 3; ++run) {
        // The half second of sleep lets the command go out before the bridge runs. If the banner
        // were taken for the reply, or the terminal echoed the command, the output would not be
        // exactly "3".
        const Ran ran = run_remote({"-f", std::to_string(GetParam()), "-n", "--run",
                                    "sleep 0.5; exec " + kBridge, "NUMLIST"});
        EXPECT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(ran.out, "3\n");
    }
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

#if TOLVANEX_LINE_EDITING
// Typed by hand on a terminal: a prompt, line editing, a history kept between runs.
TEST_P(RemoteSession, TypedByHandItPromptsEditsAndRemembers) {
    const std::string history = dir.file("history");
    const auto typing = [&] {
        os::Launch launch = on_terminal(test_support::program_command(TOLVANEX_REMOTE_PROGRAM));
        const std::vector<std::string> options = framing_options();
        launch.command.insert(launch.command.end(), options.begin(), options.end());
        launch.terminal = std::nullopt;  // a terminal as the system sets one up
        launch.environment = {"TOLVANEX_REMOTE_HISTORY=" + history, "TERM=xterm"};
        return std::make_unique<Process>(launch);
    };
    const std::string prompt = remote::kPrompt;
    std::unique_ptr<Process> remote = typing();
    EXPECT_NE(read_through(*remote, prompt).find(prompt), std::string::npos);
    remote->send("NUMLIX\x7fST\r");  // Backspace mends a typing error
    EXPECT_NE(read_through(*remote, prompt).find("3\r\n"), std::string::npos);
    remote->send("HELLO\x1b[D\x1b[D\x1b[D\x1b[DI\x1b[F\r");  // the arrows move, End ends
    EXPECT_NE(read_through(*remote, prompt).find("Invalid command\r\n"), std::string::npos);
    remote->send("\x1b[A\x1b[A\r");  // Up twice: NUMLIST again
    EXPECT_NE(read_through(*remote, prompt).find("3\r\n"), std::string::npos);
    remote->send("PLST 3\r");
    EXPECT_NE(read_through(*remote, prompt).find("Jingles\r\n"), std::string::npos);
    remote->send("\x04");  // Ctrl-D on an empty line ends it
    EXPECT_EQ(remote->wait_exit(10s), 0) << remote->read_stderr(100ms);

    remote = typing();
    read_through(*remote, prompt);
    remote->send("\x1b[A\r");  // the last command of the run before
    EXPECT_NE(read_through(*remote, prompt).find("Jingles\r\n"), std::string::npos)
        << "history kept in " << history << ": " << contents(history);
    remote->send("\x04");
    EXPECT_EQ(remote->wait_exit(10s), 0);
}
#endif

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
        // Raw mode keeps the terminal layer from echoing, translating or acting on bytes. Frames
        // contain CR, LF and arbitrary length and checksum bytes, which have to arrive as they
        // were sent.
        termios raw{};
        cfmakeraw(&raw);
        std::optional<os::TerminalPair> pair = os::open_terminal_pair(raw);
        ASSERT_TRUE(pair);
        master_ = std::move(pair->master);
        // Held open for the whole test. On Linux a master reports a hangup when no slave
        // descriptor is open, and the relay runs before the remote opens the device and after it
        // has closed it.
        slave_ = std::move(pair->slave);
        device = pair->slave_path;
        bridge = std::make_unique<Process>(
            on_terminal(test_support::program_command(TOLVANEX_BRIDGE_PROGRAM)));
    }
    void TearDown() override {
        // The relay thread uses the bridge and the master, so it is stopped and joined before the
        // fixture's members are destroyed. A std::thread destroyed while still joinable would end
        // the whole test program. If relay was not called there is nothing to join.
        stop_ = true;
        if (relay_.joinable()) relay_.join();
    }

    // Relays both ways; the bridge's byte number `spoiled` (from 0) is changed.
    void relay(size_t spoiled) {
        relay_ = std::thread([this, spoiled] {
            // Counts the bridge's bytes from its start: the banner waits in the bridge's terminal
            // until this thread reads it, so byte 0 is the first byte of the banner's frame.
            size_t sent = 0;
            while (!stop_) {
                pollfd ends[] = {{master_.get(), POLLIN, 0}, {bridge->terminal(), POLLIN, 0}};
                // The 20 ms limit makes the thread look at stop_ regularly even on a silent line.
                // A timeout and an interrupted call both just go round again.
                if (poll(ends, 2, 20) <= 0) continue;
                char bytes[4096];
                if (ends[0].revents & POLLIN) {
                    const ssize_t n = read(master_.get(), bytes, sizeof bytes);
                    if (n > 0) bridge->send({bytes, static_cast<size_t>(n)});
                }
                if (ends[1].revents & POLLIN) {
                    const ssize_t n = read(bridge->terminal(), bytes, sizeof bytes);
                    if (n <= 0) continue;
                    // The chosen byte may fall anywhere in a chunk. With spoiled 43, sent 41 and
                    // 10 bytes read, it is bytes[2]. The count only grows, so at most one byte is
                    // ever changed, and SIZE_MAX is not reached.
                    if (spoiled >= sent && spoiled < sent + static_cast<size_t>(n)) {
                        // Flipping this bit changes the case of an ASCII letter: 'z' (7a) becomes
                        // 'Z' (5a). The frame keeps its length and line end, and only the checksum
                        // can tell.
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
    // Atomic because the test's thread sets it while the relay thread reads it.
    std::atomic<bool> stop_{false};
};

// The banner's frame is 35 bytes, the reply "3" 6: byte 43 is the first of
// GETREV's reply text.
constexpr size_t kGetrevText = 35 + 6 + 2;

TEST_F(SpoiledLine, ABadChecksumEndsTheSessionAndSaysSo) {
    // A frame adds five bytes to its text: two of length in front, then checksum, CR and LF. The
    // 30 characters of the banner make 35 bytes and "3" makes 6, and two more skip GETREV's
    // length. Another command ahead of GETREV would move the position.
    relay(kGetrevText);
    const Ran ran = run_remote({"--device", device, "--framing", "1", "--speed", "115200", "-x",
                                "NUMLIST", "GETREV", "NUMLIST"});
    EXPECT_EQ(ran.status, 1);
    // The second NUMLIST would print another 3, so a single one shows that the session stopped at
    // the spoiled reply.
    EXPECT_EQ(ran.out, "3\n") << "the replies before the spoiled one are printed";
    EXPECT_NE(ran.err.find("reply to \"GETREV\": bad checksum (the text as received: "
                           "\"Zuzov-sim 1.0 (simulated player)\")"),
              std::string::npos)
        << ran.err;
    EXPECT_NE(ran.err.find("59 0d 0a  bad checksum\n"), std::string::npos) << ran.err;
}

TEST_F(SpoiledLine, UnspoiledTheSameSessionSucceeds) {
    // A count that no byte reaches, so everything is relayed unchanged. This shows that the
    // failure in the test above comes from the changed byte and not from the relay.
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
    const std::string banner = TOLVANEX_BANNER "\r\n";
    ASSERT_EQ(bridge.read_bytes(banner.size()), banner);
    // The reply of this command is no other's here.
    const std::string sentinel = "PLST 3", sentinel_reply = "Jingles\r\n";
    std::vector<std::string> words = {"HELLO", "P", ""};
    for (const bridge::CommandSummary& command : bridge::serial_commands()) {
        std::string word(command.word);
        if (word.ends_with(' ')) word.pop_back();
        words.push_back(word);
    }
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

TEST(SilentCommands, AreTheBridgesCommandsWithoutAReply) {
    std::set<std::string_view> bridge_silent;
    for (const bridge::CommandSummary& command : bridge::serial_commands()) {
        if (!command.replies) bridge_silent.insert(command.word);
    }
    const std::span<const std::string_view> silent = remote::silent_words();
    // Compared as sets, so the order of the two lists does not matter. The words are compared
    // exactly as the tables spell them, including a blank at the end.
    EXPECT_EQ(std::set<std::string_view>(silent.begin(), silent.end()), bridge_silent);
}

// Stand-ins for a bridge, run by --run's shell in framing 0.
const std::string kBanner = "printf '" TOLVANEX_BANNER "\\r\\n'; ";
const std::string kReadLine = "read -r l; ";
std::string answer(const std::string& text) {
    std::string quoted;
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return "printf '" + quoted + "\\r\\n'; ";
}

// A serial device on which `waiting` has arrived before the remote opens it:
// what the remote reads first does not hang on when a peer gets to write it.
struct WaitingDevice {
    explicit WaitingDevice(std::string_view waiting) {
        if (waiting.empty()) return;
        termios raw{};
        cfmakeraw(&raw);
        pair = os::open_terminal_pair(raw);
        if (!pair) return;
        EXPECT_EQ(write(pair->master.get(), waiting.data(), waiting.size()),
                  static_cast<ssize_t>(waiting.size()));
    }
    std::optional<os::TerminalPair> pair;
};

TEST(RemoteProgram, AMissingReplyOrAClosedLineIsAnError) {
    test_support::TempDir dir;
    struct Case {
        std::string waiting;  // on a device before the remote starts; "": --run
        std::vector<std::string> arguments;
        const char* says;
    };
    const std::string banner = std::string(TOLVANEX_BANNER) + "\r\n";
    // A frame no command asked for counts only when it came before the
    // command: it waits on the device from the start, so that it has.
    const Case cases[] = {
        {banner,
         {"-t", "0.3", "STOP", "NUMLIST"},
         "reply to \"NUMLIST\": nothing came within 0.3 s"},
        {"", {"--run", kBanner, "NUMLIST"}, "the line closed"},
        {"",
         {"-t", "0.3", "--run", "sleep 5", "NUMLIST"},
         "waiting for the bridge's banner: nothing came"},
        {banner + "early\r\n", {"STOP", "NUMLIST"}, "a frame no command asked for came: \"early\""},
    };
    for (const Case& row : cases) {
        std::vector<std::string> arguments = row.arguments;
        WaitingDevice device(row.waiting);
        if (!row.waiting.empty()) {
            ASSERT_TRUE(device.pair);
            arguments.insert(arguments.begin(), {"--device", device.pair->slave_path, "--banner"});
        }
        const Ran ran = run_remote(arguments);
        EXPECT_EQ(ran.status, 1) << row.says;
        EXPECT_NE(ran.err.find(row.says), std::string::npos) << ran.err;
    }
}

TEST(RemoteProgram, ABridgeThatRestartsIsReportedAndTheSessionGoesOn) {
    test_support::TempDir dir;
    // Between two commands: nothing is lost, whenever the banner comes.
    Ran ran = run_remote(
        {"--run",
         kBanner + kReadLine + answer("3") + kBanner + kReadLine + answer("Jingles") + "sleep 5",
         "NUMLIST", "PLST 3"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "3\nJingles\n");
    EXPECT_NE(ran.err.find("the bridge restarted (its banner came: \"" TOLVANEX_BANNER "\")"),
              std::string::npos)
        << ran.err;

    // While a reply was due: that reply is lost, the next command is served.
    ran = run_remote({"-t", "0.5", "--run",
                      kBanner + kReadLine + kBanner + kReadLine + answer("Jingles") + "sleep 5",
                      "NUMLIST", "PLST 3"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out, "Jingles\n");
    EXPECT_NE(ran.err.find("the bridge restarted"), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("the reply to \"NUMLIST\" is lost"), std::string::npos) << ran.err;
}

// Only the whole banner text is a banner (and only the whole connection
// error that): a reply that merely starts like one is a reply.
TEST(RemoteProgram, RepliesThatLookLikeABannerAreReplies) {
    test_support::TempDir dir;
    const std::string texts[] = {"TOLVANEX Live", "TOLVANEX 1.2", TOLVANEX_BANNER " (copy)",
                                 "ERROR Couldn't connect to zuzov, said the track"};
    for (const std::string& text : texts) {
        const Ran ran =
            run_remote({"--run", kBanner + kReadLine + answer(text) + "sleep 5", "PLST 1"});
        EXPECT_EQ(ran.status, 0) << text << ": " << ran.err;
        EXPECT_EQ(ran.out, text + "\n");
        EXPECT_EQ(ran.err, "");
    }
}

TEST(RemoteProgram, EscapedForATerminalControlBytesAreShownNotObeyed) {
    struct Row {
        std::string text, shown;
    };
    const Row rows[] = {
        {"Road Trip 3", "Road Trip 3"},
        {"\x1b]0;pwned\x07Live", "\\x1b]0;pwned\\x07Live"},
        {"a\tb\rc\x7f", "a\\x09b\\x0dc\\x7f"},
        {"Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5"},
        {"\xc2\x9b"
         "2J",
         "\\xc2\\x9b2J"},  // C1 CSI, as UTF-8
        {"\x9b"
         "2J",
         "\\x9b2J"},  // C1 CSI, a byte alone
        {"\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80",
         "\\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80"},
        {"cut \xe2\x82", "cut \\xe2\\x82"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(remote::escaped_for_terminal(row.text), row.shown)
            << ::testing::PrintToString(row.text);
    }

    // The program: escaped on a terminal, every byte as it came on a pipe.
    test_support::TempDir dir;
    const std::vector<std::string> arguments = {
        "--run", kBanner + kReadLine + answer("\\033]0;pwned\\007Live") + "sleep 5", "PLST 1"};
    EXPECT_EQ(run_remote(arguments).out, "\x1b]0;pwned\x07Live\n");
    std::vector<std::string> command = test_support::program_command(TOLVANEX_REMOTE_PROGRAM);
    command.insert(command.end(), arguments.begin(), arguments.end());
    Process on_screen(on_terminal(command));
    EXPECT_EQ(read_through(on_screen, "Live\n"), "\\x1b]0;pwned\\x07Live\n");
    EXPECT_EQ(on_screen.wait_exit(10s), 0);
}

// With line editing and without: Ctrl-C drops the line being typed, nothing
// is sent and a fresh prompt comes; Ctrl-D ends the session.
TEST(RemoteProgram, TypedByHandCtrlCDropsTheLineAndCtrlDEnds) {
    test_support::TempDir dir;
    for (const char* program : {TOLVANEX_REMOTE_PROGRAM, TOLVANEX_REMOTE_PLAIN_PROGRAM}) {
        os::Launch launch = on_terminal(test_support::program_command(program));
        // Each reply is the command it answers.
        launch.command.insert(
            launch.command.end(),
            {"--run", kBanner + "while read -r l; do printf '%s\\r\\n' \"$l\"; done"});
        launch.terminal = std::nullopt;  // a terminal as the system sets one up
        launch.environment = {"TOLVANEX_REMOTE_HISTORY=", "TERM=xterm"};
        Process remote(launch);
        read_through(remote, remote::kPrompt);
        remote.send("HELLO\x03");
        read_through(remote, remote::kPrompt);
        remote.send("PLST 3\r");
        const std::string shown = read_through(remote, remote::kPrompt);
        EXPECT_NE(shown.find("\r\nPLST 3\r\n"), std::string::npos) << program << ": " << shown;
        EXPECT_EQ(shown.find("HELLO"), std::string::npos) << program << ": " << shown;
        remote.send("\x04");
        EXPECT_EQ(remote.wait_exit(10s), 0) << program;
    }
}

#if TOLVANEX_LINE_EDITING
TEST(RemoteProgram, TypedByHandAFailedCommandIsShownAndTheNextOneRead) {
    test_support::TempDir dir;
    os::Launch launch = on_terminal(test_support::program_command(TOLVANEX_REMOTE_PROGRAM));
    launch.command.insert(
        launch.command.end(),
        {"-t", "0.3", "--run", kBanner + kReadLine + kReadLine + answer("Jingles") + "sleep 5"});
    launch.terminal = std::nullopt;
    launch.environment = {"TOLVANEX_REMOTE_HISTORY=", "TERM=xterm"};
    Process remote(launch);
    const std::string prompt = remote::kPrompt;
    read_through(remote, prompt);
    remote.send("NUMLIST\r");  // no reply comes
    read_through(remote, prompt);
    EXPECT_NE(remote.read_stderr(500ms).find("reply to \"NUMLIST\": nothing came within 0.3 s"),
              std::string::npos);
    remote.send("PLST 3\r");
    EXPECT_NE(read_through(remote, prompt).find("Jingles\r\n"), std::string::npos);
    remote.send("\x04");
    EXPECT_EQ(remote.wait_exit(10s), 1) << "a command failed";
}

// The history file: at most so many entries of at most so long a line are
// read and written, a refused command is not kept, and the file is replaced,
// not written through a link.
TEST(RemoteProgram, TypedByHandTheHistoryIsBoundedAndReplacedWhole) {
    test_support::TempDir dir;
    const std::string history = dir.file("history"), elsewhere = dir.file("elsewhere");
    const auto type = [&](const std::vector<std::string>& keys) {
        os::Launch launch = on_terminal(test_support::program_command(TOLVANEX_REMOTE_PROGRAM));
        // Each reply is the command it answers.
        launch.command.insert(
            launch.command.end(),
            {"--run", kBanner + "while read -r l; do printf '%s\\r\\n' \"$l\"; done"});
        launch.terminal = std::nullopt;
        launch.environment = {"TOLVANEX_REMOTE_HISTORY=" + history, "TERM=xterm"};
        Process remote(launch);
        std::string shown = read_through(remote, remote::kPrompt);
        for (const std::string& key : keys) {
            remote.send(key);
            shown += read_through(remote, remote::kPrompt);
        }
        remote.send("\x04");
        static_cast<void>(remote.wait_exit(10s));
        return shown;
    };
    const auto lines = [&] { return lines_of(contents(history)); };

    std::string old = "_HiStOrY_V2_\n";
    for (int i = 0; i < 2000; ++i) old.append("E").append(std::to_string(i)).append("\n");
    old += std::string(8 << 20, 'A') + "\nNUMLIST\n";
    dir.write("history", old);
    const std::string refused(remote::kMaxCommandLength + 1, 'B');
    const std::string shown = type({"\x1b[A\r", refused + "\r"});
    EXPECT_NE(shown.find("\r\nNUMLIST\r\n"), std::string::npos) << "the last entry is kept";
    EXPECT_LE(lines().size(), 501u);
    for (const std::string& line : lines()) {
        EXPECT_LE(line.size(), 4 * remote::kMaxCommandLength) << line.substr(0, 20);
        EXPECT_EQ(line.find("BBBB"), std::string::npos) << "a refused command is kept";
    }
    EXPECT_EQ(lines().back(), "NUMLIST");

    std::remove(history.c_str());
    dir.write("elsewhere", "keep me\n");
    ASSERT_EQ(symlink(elsewhere.c_str(), history.c_str()), 0);
    type({"STOP\r"});
    EXPECT_EQ(contents(elsewhere), "keep me\n") << "written through the link";
    struct stat file {};
    ASSERT_EQ(lstat(history.c_str(), &file), 0);
    EXPECT_TRUE(S_ISREG(file.st_mode));
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(lines().back(), "STOP");
}
#endif

TEST(RemoteProgram, FramesOfTheOtherFramingAreNamedAndShownInHex) {
    test_support::TempDir dir;
    // A framing-0 reply to a remote in framing 1.
    Ran ran = run_remote(
        {"-nx", "-f", "1", "-t", "0.5", "--run", kReadLine + answer("3") + "sleep 5", "NUMLIST"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find("< 33 0d 0a  "), std::string::npos) << "every byte shown: " << ran.err;
    // Read as framing 1, the bytes 33 0d would be a length of 0x0d33, that is 3379, so the three
    // bytes that came cannot make a whole frame.
    EXPECT_NE(ran.err.find("reply to \"NUMLIST\": 3 bytes, no whole frame: is the bridge in "
                           "framing 0?"),
              std::string::npos)
        << ran.err;
    // A framing-1 reply to a remote in framing 0: its length and checksum
    // bytes are not printed as text.
    ran = run_remote({"-nx", "-t", "0.5", "--run",
                      kReadLine + "printf '\\001\\00033\\r\\n'; sleep 5", "NUMLIST"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out, "");
    // The octal escapes in the printf above have three digits each, so \00033 is a zero byte
    // followed by the two characters "33". The result is the framing 1 frame of the text "3".
    EXPECT_NE(ran.err.find("< 01 00 33 33 0d 0a  "), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("is the bridge in framing 1?"), std::string::npos) << ran.err;
}

// A peer that sends without ever ending a frame, from before the command
// or from its reply on: the remote holds no more than a frame's worth and
// keeps its deadline.
TEST(RemoteProgram, AFloodWithoutFrameBoundariesIsBoundedInMemoryAndTime) {
    test_support::TempDir dir;
    // What a session of one reply takes, with whatever runs the program.
    const Ran plain =
        run_remote({"--run", kBanner + kReadLine + answer("3") + "sleep 5", "NUMLIST"});
    // An endless run of the letter A without any line end. Through exec the shell itself becomes
    // tr, so no shell is left in between when the remote ends the program it started.
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string flood = "exec tr '\\0' A < /dev/zero";
    // The flood starts straight after the banner, then only after the command, then after the
    // command in framing 1, where the letters can also be read as a length.
    const std::vector<std::vector<std::string>> sessions = {
        {"-t", "1", "--run", kBanner + flood, "NUMLIST"},
        {"-t", "1", "--run", kBanner + kReadLine + flood, "NUMLIST"},
        {"-t", "1", "-f", "1", "-n", "--run", kReadLine + flood, "NUMLIST"},
    };
    for (const std::vector<std::string>& session : sessions) {
        const std::string peer = ::testing::PrintToString(session);
        const Ran ran = run_remote(session, "", 20s);
        EXPECT_EQ(ran.status, 1) << peer;
        const std::string says =
            "no frame boundary in " + std::to_string(remote::kHeldAtMost) + " bytes";
        EXPECT_NE(ran.err.find(says), std::string::npos) << peer << ": " << ran.err;
        // Far more than the 1 s timeout asked for, to leave room for a slow machine, but below the
        // 20 s after which run_remote would end the program itself.
        EXPECT_LT(ran.took, 10s) << peer;
        // Measured against the short session above, so the cost of the program and of anything
        // that runs it cancels out. The flood may add less than 16 MiB.
        EXPECT_LT(ran.peak_kib, plain.peak_kib + 16 * 1024) << peer;
    }
}

TEST(RemoteProgram, RunDeliversEveryByteOfACommandLineAsTheDeployedLineDoes) {
    test_support::TempDir dir;
    // Each line read, as the hex of its bytes.
    const std::string hex_of_lines =
        kBanner + "while IFS= read -r l; do printf '%s' \"$l\" | od -An -tx1 | tr -d ' \\n'; " +
        answer("");
    // The first argument is written in two pieces because C is a hexadecimal digit and would
    // otherwise join the \x7f escape. DEL and 0x15 are the usual erase and kill characters of a
    // terminal, which would delete input if the line were edited.
    const Ran ran = run_remote({"--run", hex_of_lines + "done",
                                "AB\x7f"
                                "C",
                                "X\x15Y"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "41427f43\n581559\n") << "no erase or kill character";
}

// The descriptors of process `pid`, from /proc: each with whether it is
// close-on-exec.
std::map<int, bool> descriptors(pid_t pid) {
    std::map<int, bool> found;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fdinfo";
    std::error_code error;
    // With the error code given, a folder that cannot be opened, such as that of a process already
    // gone, gives an empty map and no exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::istringstream info(contents(entry.path()));
        for (std::string word; info >> word;) {
            // When the label matches, the second half of the condition reads the next word into
            // the same variable, so below it holds the number. The kernel writes it in octal,
            // hence the base 8.
            if (word != "flags:" || !(info >> word)) continue;
            found[std::stoi(entry.path().filename())] =
                (std::stoul(word, nullptr, 8) & O_CLOEXEC) != 0;
        }
    }
    return found;
}

// No descriptor of the remote's own reaches the program it starts: each is
// close-on-exec. (What the remote inherited without the flag is passed on,
// as by any program.)
TEST(RemoteProgram, ItsDescriptorsAreCloseOnExec) {
    test_support::TempDir dir;
    std::set<int> passed_on = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
    // Whatever this test process holds without the flag is inherited by the remote and by its
    // child in turn, so it must not be blamed on the remote.
    for (const auto& [fd, close_on_exec] : descriptors(getpid())) {
        if (!close_on_exec) passed_on.insert(fd);
    }
    std::vector<std::string> command = test_support::program_command(TOLVANEX_REMOTE_PROGRAM);
    const bool wrapped = command.size() > 1;  // an emulator's descriptors are not the remote's
    command.insert(command.end(), {"-n", "--run", "echo $$ > child.pid; exec sleep 30"});
    Process remote(test_support::piped(command));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    pid_t child = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        // The file can exist before its content is complete. Waiting for the line end avoids
        // converting an empty text, which would throw, or half a number.
        if (const std::string pid = contents("child.pid"); pid.ends_with('\n'))
            child = std::stoi(pid);
        // Until exec has happened the process is still the shell, which may hold descriptors of
        // its own. Only once its name is sleep do its descriptors show what the remote passed on.
        if (child > 0 && contents("/proc/" + std::to_string(child) + "/comm") == "sleep\n") break;
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GT(child, 0) << "the program did not start";
    for (const auto& [fd, close_on_exec] : descriptors(child)) {
        EXPECT_TRUE(passed_on.contains(fd)) << "the program got descriptor " << fd;
    }
    if (!wrapped) {
        int own = 0;
        for (const auto& [fd, close_on_exec] : descriptors(remote.pid())) {
            if (passed_on.contains(fd)) continue;
            EXPECT_TRUE(close_on_exec) << "the remote's descriptor " << fd;
            ++own;
        }
        EXPECT_GE(own, 1) << "the pseudo-terminal's master at least";
    }
    // The end of its input ends the remote with success. The wait below is shorter than the
    // child's 30 s sleep, so the remote must not wait for the child to finish by itself.
    remote.close_input();
    EXPECT_EQ(remote.wait_exit(10s), 0);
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
    // One character over the limit. The message expected below spells the limit out as 1022, so a
    // change of the constant has to be made there too.
    const std::string long_command(remote::kMaxCommandLength + 1, 'A');
    // Most rows carry a valid --run, so the complaint can only be about the option or command
    // under test. Values are given as a separate word, after an equals sign and attached to a
    // short option, and -nq shows that only the unknown letter of a group is named.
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
        // Wrong use gives 2, unlike the 1 of a session that failed. The missing device below is
        // well-formed use, so it gives 1.
        EXPECT_EQ(ran.status, 2) << row.says;
        EXPECT_NE(ran.err.find(row.says), std::string::npos) << ran.err;
    }
    ran = run_remote({"--device", dir.file("none"), "NUMLIST"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find("cannot open"), std::string::npos) << ran.err;
}

}  // namespace

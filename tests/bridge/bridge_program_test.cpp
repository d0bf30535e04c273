// SPDX-License-Identifier: MIT
// The bridge program end to end: its stdin/stdout on a pseudo-terminal, a
// fake daemon on its socket, its settings file in the test's folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bridge_harness.h"
#include "nobody_daemon.h"
#include "os/unix_socket.h"

using namespace test_support;
using namespace std::chrono_literals;

namespace {

using namespace bridge_test;

::testing::AssertionResult same_records(const std::vector<DaemonMessage>& expected,
                                        const std::vector<DaemonMessage>& actual) {
    // The sizes are compared first because the loop below indexes both vectors by the expected
    // size; a shorter actual vector would be read past its end.
    if (expected.size() != actual.size()) {
        return ::testing::AssertionFailure()
               << expected.size() << " records expected, " << actual.size() << " sent";
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        // An empty description means the two records agree. The first pair that differs ends the
        // check, so the failure message carries its index.
        const std::string difference = describe_difference(expected[i], actual[i]);
        if (!difference.empty())
            return ::testing::AssertionFailure() << "record " << i << ": " << difference;
    }
    return ::testing::AssertionSuccess();
}

// One line typed at the bridge, the requests it must cause at the daemon and the reply texts it
// must bring back. Empty `records` means the line is answered without asking the daemon.
struct CommandCase {
    const char* line;
    std::vector<DaemonMessage> records;
    std::vector<std::string> replies;  // none for commands that answer nothing
};

// The five requests behind one TRACKINFO reply. Their order matters, since same_records() compares
// by index, and it matches the reply's fields: 6 title, 7 artist, 16 the value 245, 14 album, 5
// file name.
std::vector<DaemonMessage> track_queries(int32_t first, int32_t second) {
    std::vector<DaemonMessage> records;
    for (int32_t code : {6, 7, 16, 14, 5}) records.push_back(make_record(code, 0, first, second));
    return records;
}

// The 7 letters of the command and 1016 fillers add up to 1023; another filler count would move
// the cut into whatever a test appends.
const std::string kLongPrefix = "NUMLIST" + std::string(1016, 'x');  // one whole 1023-byte piece

// The rows pin down how lines are parsed. A command matches by its leading letters in either case,
// so "STOPPED" acts as STOP, while the shorter "STAT" is invalid. A number ends at the first
// character that does not fit, so "-2x" gives -2, and a missing number is sent as 0. The one word
// of "PLAYFILE 7.mp3" serves both as the path and as the number 7. MODE 0 to 3 become codes 44 to
// 47, and MODE 7 falls back to 44. A line feed ends a line as well as a carriage return does.
const CommandCase kCommandTable[] = {
    {"NUMLIST\r", {make_record(1)}, {"4"}},
    {"numlist\r", {make_record(1)}, {"4"}},
    {"NumList extra\r", {make_record(1)}, {"4"}},
    {"PLST 3\r", {make_record(3, 0, 3)}, {"list 3"}},
    {"PLST\r", {make_record(3)}, {"list 0"}},
    {"PLST -2x\r", {make_record(3, 0, -2)}, {"list -2"}},
    {"NUMTRACK 2\r", {make_record(2, 0, 2)}, {"7"}},
    {"TRACKINFO 1 2\r", track_queries(1, 2), {"title|artist|245|album|file.mp3"}},
    {"TRACKINFO 12 3\r", track_queries(12, 3), {"title|artist|245|album|file.mp3"}},
    {"TRACKINFO 5\r", track_queries(5, 0), {"title|artist|245|album|file.mp3"}},
    {"TRACKINFO\r", track_queries(0, 0), {"title|artist|245|album|file.mp3"}},
    {"PLAY 1 2 30\r", {make_record(9, 0, 1, 2, 30)}, {}},
    {"play 4 5\r", {make_record(9, 0, 4, 5)}, {}},
    {"PLAY 6\r", {make_record(9, 0, 6)}, {}},
    {"PLAY\r", {}, {"Invalid command"}},
    {"PLAYFILE /music/a b.mp3 2\r", {make_record(11, 0, 0, 0, 2, "/music/a b.mp3")}, {}},
    {"PLAYFILE /x.mp3\r", {make_record(11, 0, 0, 0, 0, "/x.mp3")}, {}},
    {"PLAYFILE 7.mp3\r", {make_record(11, 0, 0, 0, 7, "7.mp3")}, {}},
    {"PLAYFILE\r", {}, {"Invalid command"}},
    {"STOP\r", {make_record(10)}, {}},
    {"STOPPED\r", {make_record(10)}, {}},
    {"RANDOFF\r", {make_record(25)}, {}},
    {"RANDALL\r", {make_record(24)}, {}},
    {"RANDDISK\r", {make_record(23)}, {}},
    {"GETREV\r", {make_record(35)}, {"zuzov 4.1"}},
    {"MODE 1\r", {make_record(45)}, {}},
    {"MODE 2\r", {make_record(46)}, {}},
    {"mode 3\r", {make_record(47)}, {}},
    {"MODE 0\r", {make_record(44)}, {}},
    {"MODE 7\r", {make_record(44)}, {}},
    {"MODE\r", {make_record(44)}, {}},
    {"\r", {}, {"Invalid command"}},
    {"STAT\r", {}, {"Invalid command"}},
    {"\xff\x01junk\r", {}, {"Invalid command"}},
    {"\x02NUMLIST\r", {}, {"Invalid command"}},
    {"PLST 4\x01\xfe tail\r", {make_record(3, 0, 4)}, {"list 4"}},
    {"x\n", {}, {"Invalid command"}},
};

// The parameter is the serial_protocol_version written to the settings file, so the same
// expectations are checked in both framings.
class CommandTable : public ::testing::TestWithParam<int> {};

// Every case is followed by GETREV, so a reply too many or too few shows.
TEST_P(CommandTable, EachLineGivesItsRequestsAndReply) {
    Bridge bridge(GetParam());
    bridge.expect_started();
    for (const CommandCase& c : kCommandTable) {
        std::vector<std::string> replies = c.replies;
        // The text that the fake daemon's catalogue() gives for GETREV. For a silent command such
        // as PLAY it is the one reply to wait for.
        replies.push_back("zuzov 4.1");
        // exchange() reads exactly as many bytes as the expected frames hold. A surplus reply
        // therefore displaces the GETREV text here or the start of the next case.
        EXPECT_EQ(bridge.exchange(c.line + std::string("GETREV\r"), replies),
                  bridge.frames(replies))
            << "line: " << c.line;
        std::vector<DaemonMessage> expected = c.records;
        // GETREV is the last request of the exchange and its reply has been read by now, so the
        // case's own records have reached the daemon and no extra wait is needed.
        expected.push_back(make_record(35));
        EXPECT_TRUE(same_records(expected, bridge.new_records())) << "line: " << c.line;
    }
}

TEST_P(CommandTable, LongLineIsServedInPiecesOf1023) {
    Bridge bridge(GetParam());
    bridge.expect_started();
    // The first 1023 bytes are served as NUMLIST although no line end has come yet, giving "4";
    // the remaining "PLST 2" is then a command of its own and gives "list 2".
    EXPECT_EQ(bridge.exchange(kLongPrefix + "PLST 2\r", {"4", "list 2"}),
              bridge.frames({"4", "list 2"}));
    EXPECT_TRUE(same_records({make_record(1), make_record(3, 0, 2)}, bridge.new_records()));
    // 3000 bytes are cut into 1023 + 1023 + 954, the last piece ended by the carriage return:
    // three pieces and thus three error replies.
    const std::string noise(3000, 'z');
    EXPECT_EQ(
        bridge.exchange(noise + "\r", {"Invalid command", "Invalid command", "Invalid command"}),
        bridge.frames({"Invalid command", "Invalid command", "Invalid command"}));
}

INSTANTIATE_TEST_SUITE_P(Framing, CommandTable, ::testing::Values(0, 1));

// One STATUS exchange: the daemon's scripted answer, the request the bridge must send for it and
// the text the peer must receive.
struct StatusCase {
    const char* name;
    const char* before;  // a command that sets the bridge's numbers first
    Reply status_reply;
    DaemonMessage status_request;
    std::string reply;
};

TEST(Status, ReplyShapes) {
    // A reply is a letter, the value from request 52 (3 in catalogue()) and the numbers. Params
    // (1, 3, 4, 5) give "P 3 3 4 5": list 3, track 4, position 5. Without a track the letter is F,
    // followed by the path and the position; an empty path leaves two blanks, as in "F 3  5".
    // Stopped on a file gives zeros, even for position 5. The cases share one bridge, so numbers
    // carry over from case to case and the order of the rows matters.
    const StatusCase cases[] = {
        {"stopped on a track", "", Reply::ok().params(2, 3, 4, 5), make_record(8), "S 3 3 4 5"},
        {"stopped on a file", "", Reply::ok().params(2, 0, 0, 5).text("/a"), make_record(8),
         "S 3 0 0 0"},
        {"playing a track", "", Reply::ok().params(1, 3, 4, 5), make_record(8), "P 3 3 4 5"},
        {"playing a file", "", Reply::ok().params(0, 0, 9, 12).text("/m/a b.mp3"), make_record(8),
         "F 3 /m/a b.mp3 12"},
        {"failure status", "", Reply::with_status(99).params(1, 3, 4, 5), make_record(8),
         "S 3 0 0 0"},
        {"track 0 is no track", "", Reply::ok().params(1, 3, 0, 5), make_record(8), "F 3  5"},
        {"wrong reply code keeps the numbers", "PLAY 1 -100 6\r",
         Reply::ok().code(9).params(1, 3, 4, 5), make_record(8, 0, 0, -100), "F 3  6"},
        {"track -99 sends 0", "PLAY 2 -99 1\r", Reply::ok().code(9), make_record(8), "F 3  1"},
        {"numbers kept from PLAY", "PLAY 2 7 1\r", Reply::ok().code(9), make_record(8),
         "P 3 2 7 1"},
    };
    for (int version : {0, 1}) {
        // A bridge keeps the framing it started with, so each version needs a new one.
        Bridge bridge(version);
        bridge.expect_started();
        for (const StatusCase& c : cases) {
            if (*c.before) {
                // PLAY has no reply to wait for, so its arrival is seen by the daemon's record
                // count, which has to be taken before the line is sent.
                const size_t sent = bridge.daemon().records(0).size();
                bridge.process().send(c.before);
                ASSERT_TRUE(bridge.daemon().wait_for_records(0, sent + 1));
                // Drops the PLAY record, so that the comparison below sees just the requests of
                // STATUS.
                bridge.new_records();
            }
            // Scripted after PLAY has arrived; otherwise PLAY's request would use up the answer
            // meant for STATUS. With one reply scripted, request 52 that follows is answered by
            // catalogue().
            bridge.daemon().script(0, {c.status_reply});
            EXPECT_EQ(bridge.exchange("STATUS\r", {c.reply}), bridge.frames({c.reply})) << c.name;
            EXPECT_TRUE(same_records({c.status_request, make_record(52)}, bridge.new_records()))
                << c.name;
        }
    }
}

// A daemon's text holding line ends: framing 0 sends each as a blank, so the
// reply stays one line and the next one is in step; framing 1 keeps the bytes.
TEST(LineEndsInDaemonTexts, StayInsideTheirReply) {
    struct Case {
        const char* line;
        // Answers for the first requests of the line, in order; later requests get those of
        // catalogue(). TRACKINFO scripts two of its five, so 245, album and file.mp3 are the usual
        // ones.
        std::vector<Reply> replies;
        std::string framing_0, framing_1;
    };
    // In framing 0 the bytes are replaced one for one: "A\r\nB" becomes A, two blanks, B.
    const Case cases[] = {
        {"STATUS\r",
         {Reply::ok().params(0, 0, 0, 5).text("A\r\nB"), Reply::ok().params(7)},
         "F 7 A  B 5",
         "F 7 A\r\nB 5"},
        {"PLST 1\r", {Reply::ok().text("\nlist\r")}, " list ", "\nlist\r"},
        {"TRACKINFO 1 2\r",
         {Reply::ok().text("a\rb"), Reply::ok().text("c\nd")},
         "a b|c d|245|album|file.mp3",
         "a\rb|c\nd|245|album|file.mp3"},
    };
    for (int version : {0, 1}) {
        Bridge bridge(version);
        bridge.expect_started();
        for (const Case& c : cases) {
            bridge.daemon().script(0, c.replies);
            const std::vector<std::string> replies = {version == 0 ? c.framing_0 : c.framing_1,
                                                      "zuzov 4.1"};
            EXPECT_EQ(bridge.exchange(c.line + std::string("GETREV\r"), replies),
                      bridge.frames(replies))
                << c.line << " in framing " << version;
        }
    }
}

// The framing is looked up once, at the first reply: a settings file changed
// while the daemon is registering the bridge counts, a later change does not.
TEST(StartUp, FramingIsLookedUpOnceAfterTheRegistration) {
    TempDir dir;
    dir.write("zerizar.ini", "serial_protocol_version=0\n");
    FakeDaemon daemon("dozizuze");
    daemon.set_responder(catalogue);
    // The delayed answer holds the bridge in its registration for half a second, long enough to
    // change the settings file in between.
    daemon.script(0, {Reply::ok().after(500ms)});
    Process process(on_terminal(program_command(TOLVANEX_BRIDGE_PROGRAM)));
    // The request has arrived but is still unanswered, so the next write falls before the banner,
    // the first reply.
    ASSERT_TRUE(daemon.wait_for_records(0, 1));
    dir.write("zerizar.ini", "serial_protocol_version=1\n");
    EXPECT_EQ(process.read_bytes(framed(kBanner, 1).size()), framed(kBanner, 1));
    // Version 2 would turn replies into the error text, as UnknownFramingReplacesEveryReply shows,
    // so a second look at the file could not go unnoticed.
    dir.write("zerizar.ini", "serial_protocol_version=2\n");
    process.send("NUMLIST\r");
    EXPECT_EQ(process.read_bytes(framed("4", 1).size()), framed("4", 1));
}

TEST(DaemonGone, RepliesWithFailureValuesAndNeverReconnects) {
    Bridge bridge(0);
    bridge.expect_started();
    // PLAY leaves list 2, track 3 and position 4 in the bridge for the STATUS steps below. The
    // reply to NUMLIST shows that PLAY has been served before the connection is closed.
    EXPECT_EQ(bridge.exchange("PLAY 2 3 4\rNUMLIST\r", {"4"}), bridge.frames({"4"}));
    bridge.daemon().close_connection(0);
    // The steps build on each other and must keep their order. Failed numbers read -1 and failed
    // texts "(null)", but TRACKINFO has 0 for its value and nothing for the file name. In the last
    // step, list 6 and position 5 come from TRACKINFO, while track 3 is still that of PLAY.
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"NUMLIST\r", "-1"},  // failed receive
        {"GETREV\r", "(null)"},
        {"STATUS\r", "P -1 2 3 4"},  // closes the channel, keeps the numbers
        {"NUMLIST\r", "-1"},         // closed from now on
        {"PLST 1\r", "(null)"},
        {"GETREV\r", "(null)"},
        {"TRACKINFO 5 6\r", "(null)|(null)|0|(null)|"},  // sets position 5 and list 6
        {"STATUS\r", "P -1 6 3 5"},
    };
    for (const auto& [line, reply] : steps) {
        EXPECT_EQ(bridge.exchange(line, {reply}), bridge.frames({reply})) << line;
    }
    // Commands without a reply stay silent when the daemon is gone, too.
    bridge.process().send("STOP\rPLAY 1 1 1\rMODE 2\r");
    EXPECT_EQ(bridge.process().read_for(300ms), "");
    // The closed connection is still counted, so a reconnect would show as 2.
    EXPECT_EQ(bridge.daemon().connection_count(), 1);
    EXPECT_TRUE(bridge.process().running());
}

TEST(DaemonGone, StatusAfterFileKeepsPositionWithEmptyPath) {
    Bridge bridge(1);
    bridge.expect_started();
    // List 0 and track 0 mark a file, so the bridge answers in the F form and remembers position
    // 17. After the close, the position is still reported but the path is not.
    bridge.daemon().script(0, {Reply::ok().params(1, 0, 0, 17).text("/x.mp3")});
    EXPECT_EQ(bridge.exchange("STATUS\r", {"F 3 /x.mp3 17"}), bridge.frames({"F 3 /x.mp3 17"}));
    bridge.daemon().close_connection(0);
    EXPECT_EQ(bridge.exchange("STATUS\r", {"F -1  17"}), bridge.frames({"F -1  17"}));
}

class Unreachable : public ::testing::TestWithParam<int> {};

TEST_P(Unreachable, DaemonGivesErrorAndStatus1) {
    // No fake daemon is created here, so the harness calls that use one, such as expect_started(),
    // must not be made.
    Bridge bridge(GetParam(), /*with_daemon=*/false);
    const std::string error = framed(kConnectionError, GetParam());
    EXPECT_EQ(bridge.process().read_bytes(error.size()), error);
    EXPECT_EQ(bridge.process().wait_exit(10s), 1);
}

INSTANTIATE_TEST_SUITE_P(Framing, Unreachable, ::testing::Values(0, 1));

// Something at the daemon's socket path that is no daemon we may talk to.
enum class Obstacle { nothing, refusing_socket, other_users_daemon };

// At "dozizuze": nothing, a socket bound but not listening, or a daemon
// stand-in listening as nobody.
class SocketAtPath {
  public:
    explicit SocketAtPath(Obstacle obstacle) {
        if (obstacle == Obstacle::refusing_socket) {
            // A bound socket that does not listen leaves its path in place, but connecting to it
            // is refused.
            fd_ = os::bind_unix("dozizuze");
            EXPECT_TRUE(fd_);
        }
        // Started just for this obstacle, which is why the member is optional.
        if (obstacle == Obstacle::other_users_daemon) daemon_.emplace();
    }

  private:
    UniqueFd fd_;
    std::optional<NobodyDaemon> daemon_;
};

// `name` becomes the suffix of the test's name, so it must be unique and made of letters, digits
// or underscores. `diagnostic` leaves out the "tolvanex: " prefix and the line end.
struct UnreachableCause {
    const char* name;
    Obstacle obstacle;
    const char* diagnostic;
};

class UnreachableCauses : public ::testing::TestWithParam<UnreachableCause> {};

TEST_P(UnreachableCauses, OneLineOnStandardErrorSaysWhyAndTheSerialLineGetsOnlyTheError) {
    // Skips this one cause; the other two run under any user.
    if (GetParam().obstacle == Obstacle::other_users_daemon && geteuid() != 0) {
        GTEST_SKIP() << "running a daemon under another user id needs root";
    }
    TempDir dir;
    dir.write("zerizar.ini", "serial_protocol_version=1\n");
    // Declared before the bridge, so the obstacle is in place when the program connects and
    // outlasts it at the end of the test.
    const SocketAtPath obstacle(GetParam().obstacle);
    Process bridge(on_terminal(program_command(TOLVANEX_BRIDGE_PROGRAM)));

    const std::string error = framed(kConnectionError, 1);
    EXPECT_EQ(bridge.read_bytes(error.size()), error);
    EXPECT_EQ(bridge.read_for(300ms), "") << "nothing more on the serial line";
    // An exact comparison, so a second line on standard error would fail as well.
    EXPECT_EQ(bridge.read_stderr(500ms), std::string("tolvanex: ") + GetParam().diagnostic + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Daemon, UnreachableCauses,
    ::testing::Values(
        UnreachableCause{"NoSocket", Obstacle::nothing, "no daemon socket at dozizuze"},
        UnreachableCause{"Refused", Obstacle::refusing_socket,
                         "the daemon socket dozizuze refuses connections"},
        UnreachableCause{
            "UntrustedUser", Obstacle::other_users_daemon,
            "the daemon socket dozizuze is served by uid 65534, which is not trusted"}),
    [](const auto& cause) { return std::string(cause.param.name); });

TEST(StartUp, UnknownFramingReplacesEveryReply) {
    Bridge bridge(2);
    // In this framing the result does not depend on the text, so the banner's frame can stand for
    // the reply to NUMLIST further down.
    const std::string invalid = bridge.frames({kBanner});  // the error text, whatever the reply
    EXPECT_EQ(bridge.process().read_bytes(invalid.size()), invalid);
    // The unknown framing does not keep the bridge from registering with the daemon.
    ASSERT_TRUE(bridge.daemon().wait_for_records(0, 1));
    EXPECT_EQ(bridge.exchange("NUMLIST\r", {"4"}), invalid);
}

TEST(EndOfInput, NothingMoreIsWrittenAndTheBridgeStaysAlive) {
    Bridge bridge(0);
    bridge.expect_started();
    bridge.process().send("NUMLIST\r\x04");  // ^D: end of input on a terminal
    EXPECT_EQ(bridge.process().read_bytes(bridge.frames({"4"}).size()), bridge.frames({"4"}));
    // Sent after the end of input: the bridge must neither answer it nor pass it on.
    bridge.process().send("NUMLIST\r");
    EXPECT_EQ(bridge.process().read_for(500ms), "");
    EXPECT_TRUE(bridge.process().running());
    // The two records are the registration and the first NUMLIST.
    EXPECT_EQ(bridge.daemon().records(0).size(), 2u) << "nothing read after the end of input";
}

}  // namespace

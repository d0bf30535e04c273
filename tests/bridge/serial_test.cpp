// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bridge_settings.h"
#include "framed.h"
#include "os/terminal.h"
#include "reply.h"
#include "serial.h"
#include "settings.h"
#include "temp_dir.h"
#include "write_capture.h"

using namespace test_support;
using bridge::serial_setup;
using os::UniqueFd;

namespace {

using Writes = std::vector<std::string>;

// For failure messages. It leaves out the control characters, so when before and after read the
// same here, the difference lies in c_cc.
std::string shown(const termios& t) {
    return "iflag " + std::to_string(t.c_iflag) + " oflag " + std::to_string(t.c_oflag) +
           " cflag " + std::to_string(t.c_cflag) + " lflag " + std::to_string(t.c_lflag) +
           " ispeed " + std::to_string(cfgetispeed(&t)) + " ospeed " +
           std::to_string(cfgetospeed(&t));
}

// Compares member by member, because the struct has padding whose bytes mean nothing and would
// make a plain memcmp of the whole unreliable.
bool same_attributes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b) && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// A pseudo-terminal whose slave side is a child's standard input. It starts
// with the opposite of what set-up asks for: echo on, CR not translated, and
// `speed` as its line speed.
class PseudoTerminal {
  public:
    // A fatal assertion cannot be used in a constructor, so a failed open is recorded and both
    // descriptors stay empty; the calls on them then fail in the test.
    explicit PseudoTerminal(speed_t speed) {
        std::optional<os::TerminalPair> pair = os::open_terminal_pair();
        if (!pair) {
            ADD_FAILURE() << "openpty failed";
            return;
        }
        master = std::move(pair->master);
        slave = std::move(pair->slave);
        // Changes just the listed flags and the speed; the rest stays as the system set it, which
        // gives the tests a realistic state to find unchanged. ICANON makes a read return one line
        // at a time.
        termios t = attributes();
        t.c_lflag |= ECHO | ICANON;
        t.c_iflag &= ~tcflag_t{ICRNL};
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
        EXPECT_EQ(tcsetattr(slave.get(), TCSANOW, &t), 0);
    }

    termios attributes() const {
        termios t{};
        EXPECT_EQ(tcgetattr(slave.get(), &t), 0);
        return t;
    }

    // Runs serial_setup(speed) in a child whose standard input is the slave side.
    ChildOutput set_up(int speed) const {
        // Attributes belong to the terminal and not to a descriptor or process, so what the child
        // sets is visible through the parent's slave descriptor after the child has exited.
        return run_in_child(
            [speed] {
                serial_setup(speed);
                return 0;
            },
            slave.get());
    }

    // The master is the peer's end of the line, the slave the program's. Holding the slave open
    // here keeps the terminal and its settings alive between the child's exit and the checks.
    UniqueFd master, slave;
};

// serial_setup takes bits per second, while termios wants a constant that is a different number:
// 9600 becomes B9600, which is 13.
struct SpeedCase {
    int bits_per_second;
    speed_t constant;
    unsigned value;  // of the constant on the target
};

void PrintTo(const SpeedCase& c, std::ostream* out) { *out << c.bits_per_second; }

const SpeedCase kSpeeds[] = {
    {300, B300, 7},      {1200, B1200, 9},      {2400, B2400, 11},
    {4800, B4800, 12},   {9600, B9600, 13},     {19200, B19200, 14},
    {38400, B38400, 15}, {57600, B57600, 4097}, {115200, B115200, 4098},
};

class SerialSpeedTest : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(SerialSpeedTest, SetsSpeedEchoOffCrToLineEndAndNothingElse) {
    const SpeedCase& c = GetParam();
    EXPECT_EQ(c.constant, c.value);
    // Starts from a speed other than the one asked for, so a set-up that does nothing cannot pass:
    // the 300 row begins at 1200, the others at 300.
    PseudoTerminal pty(c.constant == B300 ? B1200 : B300);
    const termios before = pty.attributes();
    const ChildOutput output = pty.set_up(c.bits_per_second);
    EXPECT_EQ(output.out, Writes{});
    EXPECT_EQ(output.err, Writes{});
    const termios after = pty.attributes();
    EXPECT_EQ(cfgetispeed(&after), c.constant);
    EXPECT_EQ(cfgetospeed(&after), c.constant);
    // Built from the state before, so that a flag or control character changed beyond these shows
    // up as a difference.
    termios expected = before;
    expected.c_lflag &= ~tcflag_t{ECHO};
    expected.c_iflag |= ICRNL;
    cfsetispeed(&expected, c.constant);
    cfsetospeed(&expected, c.constant);
    EXPECT_TRUE(same_attributes(after, expected))
        << "after: " << shown(after) << "\nexpected: " << shown(expected);
}

INSTANTIATE_TEST_SUITE_P(Speeds, SerialSpeedTest, ::testing::ValuesIn(kSpeeds),
                         [](const auto& row) { return std::to_string(row.param.bits_per_second); });

// What the peer sends, what the program then reads line by line, and what
// comes back to the peer.
struct LineCase {
    // `lines` holds what successive reads on the program's side return, and `echoed` what the peer
    // gets back before anything is written to it on purpose.
    const char* name;
    bool set_up;
    std::string sent;
    std::vector<std::string> lines;
    std::string echoed;
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

// Set-up turns each CR into LF, so "NUMLIST\r" is read as "NUMLIST\n". The row without set-up must
// send LF, since CR translation is still off there; its echo comes back as CR LF because the
// terminal's output side expands the LF.
const LineCase kLines[] = {
    {"cr_ended_line", true, "STATUS\r", {"STATUS\n"}, ""},
    {"two_cr_ended_lines", true, "NUMLIST\rPLST 2\r", {"NUMLIST\n", "PLST 2\n"}, ""},
    {"lf_ended_line", true, "STOP\n", {"STOP\n"}, ""},
    // Without set-up the same pseudo-terminal echoes: the check below can see echo.
    {"echo_before_set_up", false, "STOP\n", {"STOP\n"}, "STOP\r\n"},
};

class SerialLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(SerialLineTest, PeerLinesArriveWholeAndUnechoed) {
    const LineCase& c = GetParam();
    PseudoTerminal pty(B9600);
    if (c.set_up) {
        // Stops here if the child failed, as the reads below could then wait forever for a line
        // end.
        ASSERT_EQ(pty.set_up(9600).exit_code, 0);
    }
    ASSERT_EQ(write(pty.master.get(), c.sent.data(), c.sent.size()),
              static_cast<ssize_t>(c.sent.size()));
    char buffer[256];
    // In line mode a read returns at most one line even when more is waiting, so two lines sent in
    // one write take two reads.
    for (const std::string& line : c.lines) {
        const ssize_t n = read(pty.slave.get(), buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), line);
    }
    // Echo goes out ahead of anything written after the line was read, so all
    // echo shows up before this marker.
    ASSERT_EQ(write(pty.slave.get(), "#", 1), 1);
    std::string back;
    // Output may reach the master in several pieces. The loop relies on no row having '#' in its
    // text.
    while (back.empty() || back.back() != '#') {
        const ssize_t n = read(pty.master.get(), buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        back.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(back, c.echoed + "#");
}

INSTANTIATE_TEST_SUITE_P(Lines, SerialLineTest, ::testing::ValuesIn(kLines),
                         [](const auto& row) { return std::string(row.param.name); });

class SerialBadSpeedTest : public ::testing::TestWithParam<int> {};

// The message goes to standard output, not standard error, and the terminal keeps its attributes
// to the last flag.
TEST_P(SerialBadSpeedTest, ReportsTheSpeedAndLeavesTheLine) {
    PseudoTerminal pty(B1200);
    const termios before = pty.attributes();
    const ChildOutput output = pty.set_up(GetParam());
    EXPECT_EQ(output.out,
              Writes{"Invalid serial port speed: " + std::to_string(GetParam()) + "\n"});
    EXPECT_EQ(output.err, Writes{});
    const termios after = pty.attributes();
    EXPECT_TRUE(same_attributes(after, before)) << "after: " << shown(after);
}

// Besides nonsense values these are near misses: 9601 is one off, 110 and 230400 are line speeds
// outside the table, and B9600 is the termios constant passed where bits per second belong.
INSTANTIATE_TEST_SUITE_P(Speeds, SerialBadSpeedTest,
                         ::testing::Values(0, 100, -1, 9601, 110, 230400, B9600, INT_MIN));

// A standard input that is no terminal.
struct NotTtyCase {
    const char* name;
    // A function, so that each speed gets a freshly opened input.
    std::function<UniqueFd()> open_input;
};

void PrintTo(const NotTtyCase& c, std::ostream* out) { *out << c.name; }

const NotTtyCase kNotTtys[] = {
    {"file",
     [] {
         // mkstemp writes the final name into the string, which therefore cannot be const.
         // Unlinking at once leaves the file usable through the descriptor and nothing to clean
         // up.
         std::string path =
             (std::filesystem::temp_directory_path() / "tolvanex-input-XXXXXX").string();
         UniqueFd fd(mkstemp(path.data()));
         unlink(path.c_str());
         return fd;
     }},
    {"pipe",
     [] {
         std::optional<os::Pipe> ends = os::make_pipe();
         // An empty descriptor marks the failure, and the test's ASSERT_TRUE stops on it.
         return ends ? std::move(ends->read) : UniqueFd();
     }},
    {"dev_null", [] { return UniqueFd(open("/dev/null", O_RDONLY)); }},
};

class SerialNotTtyTest : public ::testing::TestWithParam<NotTtyCase> {};

// A speed outside the table is reported before the line is looked at.
struct NotTtyExpectation {
    int speed;
    Writes out, err;
};

// The 0 in the message is the descriptor number of standard input. Speed 100 yields no terminal
// error at all, which shows that set-up gives up at the speed.
const NotTtyExpectation kNotTtyExpectations[] = {
    {9600, {}, {"tcgetattr error\n", "0 is not a tty\n"}},
    {100, {"Invalid serial port speed: 100\n"}, {}},
};

TEST_P(SerialNotTtyTest, ReportsWhatItCannotSetUp) {
    for (const NotTtyExpectation& expected : kNotTtyExpectations) {
        const UniqueFd input = GetParam().open_input();
        ASSERT_TRUE(input);
        const ChildOutput output = run_in_child(
            [&] {
                serial_setup(expected.speed);
                return 0;
            },
            input.get());
        EXPECT_EQ(output.out, expected.out) << "speed " << expected.speed;
        EXPECT_EQ(output.err, expected.err) << "speed " << expected.speed;
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, SerialNotTtyTest, ::testing::ValuesIn(kNotTtys),
                         [](const auto& row) { return std::string(row.param.name); });

const std::string kBanner = "TOLVANEX 1.2 $Revision: 1.26 $";

// The speed text leaves before the first reply frame, whatever path each takes.
TEST(SerialAndReplies, StandardOutputKeepsProgramOrder) {
    // Framing 0 keeps the expected reply to the banner and a line end.
    TempDir dir;
    dir.write("zerizar.ini", "serial_protocol_version=0\n");
    PseudoTerminal pty(B9600);
    const ChildOutput output = run_in_child(
        [] {
            // The child starts with a copy of the parent's memory, so a settings cache filled by
            // an earlier test has to be emptied here.
            settings_get(nullptr, nullptr, nullptr, nullptr, 0);
            // An unsupported speed is used because it makes serial_setup print. Text left in a
            // buffer until exit would land behind the reply and fail the comparison below.
            serial_setup(100);
            bridge::send_reply(bridge::framing_setting("zerizar.ini"), kBanner);
            return 0;
        },
        pty.slave.get());
    EXPECT_EQ(output.out, (Writes{"Invalid serial port speed: 100\n", framed(kBanner, 0)}));
}

}  // namespace

// SPDX-License-Identifier: MIT
// The line set-up that the shipped deployment files run, applied to a
// pseudo-terminal left in a hostile state, with the bridge started there on a
// settings file without a speed: the bridge itself then changes nothing of the
// line, so everything it needs must come from the deployment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bridge_harness.h"
#include "nobody_daemon.h"

using namespace test_support;
using namespace std::chrono_literals;

namespace {

using namespace bridge_test;

// The shipped files name installed paths by the placeholders that the install
// fills in.
const std::string kInstalledFlags = "@CMAKE_INSTALL_FULL_DATADIR@/tolvanex/serial-line.stty";
const std::string kInstalledProgram = "@CMAKE_INSTALL_FULL_BINDIR@/tolvanex";

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The script of a `/bin/sh -c '...'` command, "" when `command` is not one.
std::string shell_script(const std::string& command) {
    const std::string head = "/bin/sh -c '";
    if (!command.starts_with(head) || !command.ends_with('\'')) return "";
    return command.substr(head.size(), command.size() - head.size() - 1);
}

// The first line of `text` that starts with `prefix` and contains `word`,
// without the prefix; "" when there is none.
std::string line_with(const std::string& text, const std::string& prefix, const std::string& word) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(prefix) && line.find(word) != std::string::npos)
            return line.substr(prefix.size());
    }
    return "";
}

// A script that sets up its standard input the way the unit's ExecStartPre
// does (the unit's tty is that command's standard input too) and then runs
// its arguments.
std::string unit_setup() {
    std::string script = shell_script(
        line_with(read_file(TOLVANEX_CONTRIB_DIR "/tolvanex@.service"), "ExecStartPre=", "stty"));
    replace_all(script, "$$", "$");  // systemd's escape of a dollar
    replace_all(script, "%I", "stdin");
    return script.empty() ? "" : "(" + script + ") && exec \"$@\"";
}

// The inittab line's own script, starting its arguments in place of the bridge.
std::string inittab_setup() {
    std::string script =
        shell_script(line_with(read_file(TOLVANEX_CONTRIB_DIR "/inittab"), "ttyS0::respawn:", ""));
    replace_all(script, kInstalledProgram, "\"$@\"");
    replace_all(script, "/dev/console", "/dev/stderr");
    return script;
}

// The port as another program may have left it: non-canonical input, CR
// dropped and LF turned into CR, echo on (of line ends too), the editing,
// signal, EOF and XON/XOFF characters set, output processing on, 7 bits with
// parity.
termios hostile_line() {
    termios t{};
    t.c_iflag = IGNCR | INLCR | ISTRIP | IXON | BRKINT;
    t.c_oflag = OPOST | ONLCR | OCRNL;
    t.c_cflag = CS7 | PARENB | CREAD;
    t.c_lflag = ISIG | IEXTEN | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOKE;
    t.c_cc[VINTR] = 0x03;
    t.c_cc[VQUIT] = 0x1c;
    t.c_cc[VERASE] = 0x7f;
    t.c_cc[VKILL] = 0x15;
    t.c_cc[VEOF] = 0x04;
    t.c_cc[VSTART] = 0x11;
    t.c_cc[VSTOP] = 0x13;
    t.c_cc[VSUSP] = 0x1a;
    t.c_cc[VWERASE] = 0x17;
    t.c_cc[VLNEXT] = 0x16;
    t.c_cc[VMIN] = 1;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    return t;
}

struct Step {
    const char* why;
    std::string sent;
    std::vector<std::string> replies;
};

// In order: a byte that a step lets through wrongly (an EOF, an XOFF) shows in
// the replies of the steps after it.
const std::vector<Step> kSession = {
    {"CR alone ends a line", "NUMLIST\r", {"4"}},
    {"LF alone ends a line", "PLST 2\n", {"list 2"}},
    {"a command without a reply sends nothing", "STOP\r", {}},
    {"CR LF is two line ends", "NUMLIST\r\n", {"4", "Invalid command"}},
    {"no erase character",
     "PLST 2\x7f"
     "3\r",
     {"list 2"}},
    {"no kill character", "NUMLIST\x15PLST 3\r", {"4"}},
    {"no word erase character",
     "PLST 2 \x17"
     "3\r",
     {"list 2"}},
    {"no literal-next character", "\x16\rPLST 3\r", {"Invalid command", "list 3"}},
    {"no signal characters", "\x03\x1c\x1a\r", {"Invalid command"}},
    {"no EOF character", "\x04\r", {"Invalid command"}},
    {"no XOFF", "\x13\r", {"Invalid command"}},
    {"served after all that", "GETREV\r", {"zuzov 4.1"}},
};

struct Deployment {
    const char* name;
    std::string (*setup)();
};

void PrintTo(const Deployment& deployment, std::ostream* out) { *out << deployment.name; }

const Deployment kDeployments[] = {{"unit", unit_setup}, {"inittab", inittab_setup}};

class DeployedLine : public ::testing::TestWithParam<std::tuple<Deployment, int>> {};

TEST_P(DeployedLine, CarriesOnlyTheFramesOfWholeLines) {
    const auto& [deployment, version] = GetParam();
    std::string script = deployment.setup();
    ASSERT_NE(script, "") << "no /bin/sh -c '...' stty line found in the " << deployment.name;
    ASSERT_NE(script.find(kInstalledFlags), std::string::npos)
        << deployment.name << " does not read " << kInstalledFlags << ": " << script;
    replace_all(script, kInstalledFlags, TOLVANEX_CONTRIB_DIR "/serial-line.stty");

    TempDir dir;
    dir.write("zerizar.ini", "serial_protocol_version=" + std::to_string(version) + "\n");
    FakeDaemon daemon("dozizuze");
    daemon.set_responder(catalogue);
    std::vector<std::string> command{"/bin/sh", "-c", script, "sh"};
    for (const std::string& word : program_command(TOLVANEX_BRIDGE_PROGRAM))
        command.push_back(word);
    Process bridge(on_terminal(command, hostile_line()));

    const std::string banner = framed(kBanner, version);
    ASSERT_EQ(bridge.read_bytes(banner.size()), banner) << bridge.read_stderr(100ms);
    for (const Step& step : kSession) {
        std::string expected;
        for (const std::string& reply : step.replies) expected += framed(reply, version);
        bridge.send(step.sent);
        EXPECT_EQ(bridge.read_bytes(expected.size(), 5s), expected) << step.why;
    }
    EXPECT_EQ(bridge.read_for(300ms), "") << "bytes beyond the frames";
    EXPECT_TRUE(bridge.running());
}

INSTANTIATE_TEST_SUITE_P(ShippedFiles, DeployedLine,
                         ::testing::Combine(::testing::ValuesIn(kDeployments),
                                            ::testing::Values(0, 1)),
                         [](const auto& test) {
                             return std::string(std::get<0>(test.param).name) + "_framing" +
                                    std::to_string(std::get<1>(test.param));
                         });

// A port still exclusive (a bridge killed with SIGKILL) and held open by
// someone else (a root tool): the set-up, run as the bridge's own account,
// sets the line up all the same. Opening the port anew would fail (EBUSY)
// even where its mode lets that account in, which it is given here.
class HeldPort : public ::testing::TestWithParam<Deployment> {};

TEST_P(HeldPort, IsSetUpByAnAccountOtherThanRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "running the set-up as another account needs root";
    std::string script = GetParam().setup();
    ASSERT_NE(script, "");
    // A copy the account can read wherever the source tree lies.
    TempDir dir;
    const std::string flags =
        dir.write("serial-line.stty", read_file(TOLVANEX_CONTRIB_DIR "/serial-line.stty"));
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(flags.c_str(), 0644), 0);
    replace_all(script, kInstalledFlags, flags);
    replace_all(script, "2>/dev/stderr", "2>&2");  // the test's pipe is not the account's to open

    UniqueFd holder;
    Launch launch = on_terminal(
        {"setpriv", "--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
         "--clear-groups", "/bin/sh", "-c", script, "sh", "true"},
        hostile_line());
    launch.prepare_terminal = [&holder](const std::string& port) {
        holder = UniqueFd(open(port.c_str(), O_RDWR | O_NOCTTY));
        return holder && ioctl(holder.get(), TIOCEXCL) == 0 && chmod(port.c_str(), 0666) == 0;
    };
    Process setup(std::move(launch));
    ASSERT_TRUE(holder) << "the port could not be held";
    const std::optional<int> status = setup.wait_exit(20s);
    EXPECT_EQ(status, 0) << setup.read_stderr(100ms);
    termios line{};
    ASSERT_EQ(tcgetattr(holder.get(), &line), 0);
    EXPECT_EQ(line.c_lflag & (ECHO | ISIG), 0u) << "the flags file was applied";
}

INSTANTIATE_TEST_SUITE_P(ShippedFiles, HeldPort, ::testing::ValuesIn(kDeployments),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace

// SPDX-License-Identifier: MIT
// ./scripts/run on a terminal of its own, in each of its three ways of serving
// the bridge, ended in each of the three ways a user ends it, by a burst of
// signals, by SIGKILL, and by the death of its simulator: every process it
// started must be gone afterwards, and the simulator's socket removed where the
// script could still do it. Also: what it says about a simulator left behind,
// the remote's command line it prints, the options it refuses.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framed.h"
#include "os/process_stat.h"
#include "os/terminal.h"
#include "os/unique_fd.h"
#include "serial_line/line_speeds.h"
#include "temp_dir.h"
#include "test_process.h"

using namespace std::chrono_literals;
using os::UniqueFd;
using test_support::on_terminal;
using test_support::Process;

namespace {

constexpr auto kStartLimit = 30s;  // a sanitizer build starts slowly
const std::string kBanner = "TOLVANEX 1.2 $Revision: 1.26 $";

// Reads from `fd` until `needle` has come; what came.
std::string read_until(int fd, const std::string& needle, std::chrono::milliseconds limit) {
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (seen.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, static_cast<size_t>(n));
    }
    return seen;
}

void write_text(int fd, std::string_view bytes) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

std::map<pid_t, os::ProcessStat> process_table() {
    std::map<pid_t, os::ProcessStat> table;
    for (const auto& file : std::filesystem::directory_iterator("/proc")) {
        const std::string name = file.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (const auto stat = os::process_stat(std::stoi(name))) table[std::stoi(name)] = *stat;
    }
    return table;
}

std::vector<pid_t> descendants(pid_t root) {
    const std::map<pid_t, os::ProcessStat> table = process_table();
    std::vector<pid_t> found{root};
    for (size_t at = 0; at < found.size(); ++at) {
        for (const auto& [pid, stat] : table) {
            if (stat.parent == found[at] && stat.state != 'Z') found.push_back(pid);
        }
    }
    found.erase(found.begin());
    return found;
}

std::string program_of(pid_t pid) {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
}

enum class Serving { terminal, pty, line };

void PrintTo(Serving serving, std::ostream* out) {
    *out << (serving == Serving::terminal ? "terminal" : serving == Serving::pty ? "pty" : "line");
}

class RunScriptFixture : public ::testing::Test {
  protected:
    // The script started through env, so the script's pid is the one started.
    void start(const std::vector<std::string>& options) {
        std::vector<std::string> command = {
            "env",
            "TOLVANEX_RUN_BUILD=" + dir.path().string(),
            "TOLVANEX_RUN_SOCKET=" + socket_path(),
            std::string("TOLVANEX_RUN_BRIDGE=") + TOLVANEX_BRIDGE_PROGRAM,
            std::string("TOLVANEX_RUN_SIMULATOR=") + ZUZOV_SIM_PATH,
            std::string("TOLVANEX_RUN_REMOTE=") + TOLVANEX_REMOTE_PROGRAM,
            TOLVANEX_RUN_SCRIPT};
        command.insert(command.end(), options.begin(), options.end());
        script = std::make_unique<Process>(on_terminal(command));
    }

    // The bridge of the test build reads "zerizar.ini" and reaches "dozizuze"
    // in the working folder, which the script's children share with the test.
    std::string socket_path() const { return dir.file("dozizuze"); }

    // The bridge's end as the remote device sees it: through the script's own
    // pseudo-terminal pair, or on the test's "serial port".
    int remote() const { return serving_end ? serving_end.get() : device_master.get(); }

    // Starts the script as the case serves, up to the banner the bridge sends.
    void serve(Serving serving) {
        if (serving == Serving::terminal) {
            start({});
            ASSERT_NE(read_until(script->terminal(), kBanner, kStartLimit).find(kBanner),
                      std::string::npos);
            script->send("NUMLIST\r");
            const std::string reply = test_support::framed("3", 0);
            EXPECT_EQ(read_until(script->terminal(), reply, 10s), reply);
            return;
        }
        if (serving == Serving::pty) {
            start({"--pty", "--framing", "1"});
            const std::string said =
                read_until(script->terminal(), "Ctrl-C ends the bridge", kStartLimit);
            const std::string marker = "remote's end is ";
            const size_t at = said.find(marker);
            ASSERT_NE(at, std::string::npos) << said;
            const size_t from = at + marker.size();
            const std::string path = said.substr(from, said.find_first_of(" \r\n", from) - from);
            serving_end.reset(::open(path.c_str(), O_RDWR | O_NOCTTY));
            ASSERT_TRUE(serving_end) << path;
        } else {
            open_device();
            start({"--line", device_path, "--speed", "9600", "--framing", "1"});
            ASSERT_NE(read_until(script->terminal(), "Ctrl-C ends the bridge", kStartLimit)
                          .find("serves " + device_path + " at 9600"),
                      std::string::npos);
        }
        // Framing 1 from the settings the script wrote; CR alone ends a line.
        const std::string banner = test_support::framed(kBanner, 1);
        EXPECT_EQ(read_until(remote(), banner, 10s), banner);
        write_text(remote(), "NUMLIST\r");
        const std::string reply = test_support::framed("3", 1);
        EXPECT_EQ(read_until(remote(), reply, 10s), reply);
        if (serving == Serving::line) expect_line_set_up();
    }

    // As the player sets its line up: no byte signals, nothing echoed; the
    // speed from the settings.
    void expect_line_set_up() const {
        termios line{};
        ASSERT_EQ(tcgetattr(device.get(), &line), 0);
        EXPECT_EQ(line.c_lflag & (ISIG | ECHO), 0u);
        EXPECT_EQ(line.c_iflag & (ICRNL | IXON), tcflag_t{ICRNL});
        EXPECT_EQ(line.c_oflag & OPOST, 0u);
        EXPECT_EQ(cfgetospeed(&line), speed_t{B9600});
    }

    void open_device() {
        std::optional<os::TerminalPair> pair = os::open_terminal_pair();
        ASSERT_TRUE(pair);
        device_master = std::move(pair->master);
        device = std::move(pair->slave);
        device_path = pair->slave_path;
    }

    // The processes the script has started so far, and their programs; each
    // of the bridge and the simulator among them.
    void note_children() {
        started = descendants(script->pid());
        programs.clear();
        for (const pid_t pid : started) programs.push_back(program_of(pid));
        for (const char* program : {TOLVANEX_BRIDGE_PROGRAM, ZUZOV_SIM_PATH}) {
            EXPECT_NE(std::find(programs.begin(), programs.end(), program), programs.end())
                << program << " is not among the script's processes";
        }
    }

    pid_t child_running(const char* program) const {
        const auto at = std::find(programs.begin(), programs.end(), program);
        return at == programs.end() ? -1 : started[static_cast<size_t>(at - programs.begin())];
    }

    void expect_children_gone() const {
        for (size_t i = 0; i < started.size(); ++i) {
            const auto deadline = std::chrono::steady_clock::now() + 5s;
            while (!os::process_gone(started[i]) && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(20ms);
            }
            EXPECT_TRUE(os::process_gone(started[i]))
                << programs[i] << " (pid " << started[i] << ") is left";
        }
    }

    // The script's end by its trap: its status, nothing it started left, the
    // socket gone.
    void expect_clean_end(int signal_number) const {
        EXPECT_EQ(script->wait_exit(15s), 128 + signal_number) << "the script ends by its trap";
        expect_children_gone();
        EXPECT_FALSE(std::filesystem::exists(socket_path()));
    }

    void TearDown() override {
        for (const pid_t pid : started) {
            if (!os::process_gone(pid)) ::kill(pid, SIGKILL);
        }
    }

    test_support::TempDir dir;
    std::unique_ptr<Process> script;
    UniqueFd serving_end, device_master, device;
    std::string device_path;
    std::vector<pid_t> started;
    std::vector<std::string> programs;
};

enum class Ending { ctrl_c, sigterm, hang_up };

struct RunCase {
    const char* name;
    Serving serving;
    Ending ending;
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class RunScriptTest : public RunScriptFixture, public ::testing::WithParamInterface<RunCase> {
  protected:
    void end(Ending ending) {
        switch (ending) {
            case Ending::ctrl_c:
                script->send("\x03");
                break;
            case Ending::sigterm:
                ::kill(script->pid(), SIGTERM);
                break;
            case Ending::hang_up:
                script->hang_up();
                break;
        }
    }
};

TEST_P(RunScriptTest, EndsEverythingItStartedAndRemovesTheSocket) {
    const RunCase& c = GetParam();
    serve(c.serving);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(std::filesystem::exists(socket_path()));
    note_children();

    end(c.ending);
    expect_clean_end(c.ending == Ending::ctrl_c    ? SIGINT
                     : c.ending == Ending::sigterm ? SIGTERM
                                                   : SIGHUP);
}

const RunCase kRunCases[] = {
    {"terminal_ctrl_c", Serving::terminal, Ending::ctrl_c},
    {"terminal_sigterm", Serving::terminal, Ending::sigterm},
    {"terminal_hang_up", Serving::terminal, Ending::hang_up},
    {"pty_ctrl_c", Serving::pty, Ending::ctrl_c},
    {"pty_sigterm", Serving::pty, Ending::sigterm},
    {"pty_hang_up", Serving::pty, Ending::hang_up},
    {"line_ctrl_c", Serving::line, Ending::ctrl_c},
    {"line_sigterm", Serving::line, Ending::sigterm},
    {"line_hang_up", Serving::line, Ending::hang_up},
};
INSTANTIATE_TEST_SUITE_P(Cases, RunScriptTest, ::testing::ValuesIn(kRunCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A closing terminal sends its hang-up twice, an impatient user presses
// Ctrl-C again: the signals after the first arrive while the clean-up runs,
// and it must still finish.
struct SignalBurst {
    const char* name;
    int signal_number;
    int count;
};

void PrintTo(const SignalBurst& c, std::ostream* out) { *out << c.name; }

class RunScriptSignalBurstTest : public RunScriptFixture,
                                 public ::testing::WithParamInterface<SignalBurst> {};

TEST_P(RunScriptSignalBurstTest, CleanUpFinishesWhateverArrivesMeanwhile) {
    const SignalBurst& c = GetParam();
    serve(Serving::terminal);
    if (HasFatalFailure()) return;
    note_children();
    for (int i = 0; i < c.count; ++i) {
        if (i > 0) std::this_thread::sleep_for(30ms);
        ::kill(script->pid(), c.signal_number);
    }
    expect_clean_end(c.signal_number);
}

const SignalBurst kSignalBursts[] = {
    {"two_hang_ups", SIGHUP, 2},     {"three_hang_ups", SIGHUP, 3}, {"two_interrupts", SIGINT, 2},
    {"three_interrupts", SIGINT, 3}, {"two_terms", SIGTERM, 2},     {"three_terms", SIGTERM, 3},
};
INSTANTIATE_TEST_SUITE_P(Cases, RunScriptSignalBurstTest, ::testing::ValuesIn(kSignalBursts),
                         [](const auto& row) { return std::string(row.param.name); });

class RunScriptServingTest : public RunScriptFixture,
                             public ::testing::WithParamInterface<Serving> {};

// SIGKILL runs no trap: each child must end by itself once the script is gone.
TEST_P(RunScriptServingTest, NothingOutlivesTheScriptKilledOutright) {
    serve(GetParam());
    if (HasFatalFailure()) return;
    note_children();
    EXPECT_EQ(script->stop(SIGKILL), 128 + SIGKILL);
    expect_children_gone();
}

INSTANTIATE_TEST_SUITE_P(Cases, RunScriptServingTest,
                         ::testing::Values(Serving::terminal, Serving::pty), [](const auto& row) {
                             return std::string(row.param == Serving::pty ? "pty" : "terminal");
                         });

TEST_F(RunScriptFixture, FailsSayingSoWhenTheSimulatorDies) {
    serve(Serving::terminal);
    if (HasFatalFailure()) return;
    note_children();
    const pid_t simulator = child_running(ZUZOV_SIM_PATH);
    ASSERT_GT(simulator, 0);
    ::kill(simulator, SIGKILL);
    const std::optional<int> status = script->wait_exit(15s);
    ASSERT_TRUE(status) << "the script goes on without its simulator";
    EXPECT_NE(*status, 0);
    EXPECT_NE(script->read_stderr(1s).find("zuzov-sim, the simulated daemon, ended (status 137)"),
              std::string::npos);
    expect_children_gone();
    EXPECT_FALSE(std::filesystem::exists(socket_path()));
}

// A simulator of an earlier run, killed outright, still serves the socket.
TEST_F(RunScriptFixture, NamesALeftOverSimulatorAndHowToEndIt) {
    Process leftover(test_support::piped({ZUZOV_SIM_PATH, "--socket", socket_path()}));
    ASSERT_NE(leftover.read_line(10s).find("serving on"), std::string::npos);
    start({});
    EXPECT_EQ(script->wait_exit(15s), 1);
    const std::string said = script->read_stderr(1s);
    const std::string pid = std::to_string(leftover.pid());
    EXPECT_NE(said.find("zuzov-sim (pid " + pid + ")"), std::string::npos) << said;
    EXPECT_NE(said.find("kill " + pid), std::string::npos) << said;
    EXPECT_TRUE(leftover.running()) << "the script must not end another's daemon";
}

// The remote's command line the script prints for its pseudo-terminal reaches
// the bridge as it is.
TEST_F(RunScriptFixture, PrintsTheRemotesCommandLineForItsPseudoTerminal) {
    start({"--pty", "--framing", "1"});
    const std::string said = read_until(script->terminal(), "Ctrl-C ends the bridge", kStartLimit);
    const std::string marker = "reach it with: ";
    const size_t at = said.find(marker);
    ASSERT_NE(at, std::string::npos) << said;
    const size_t from = at + marker.size();
    std::istringstream line(said.substr(from, said.find_first_of("\r\n", from) - from));
    std::vector<std::string> command;
    for (std::string word; line >> word;) command.push_back(word);
    ASSERT_FALSE(command.empty());
    EXPECT_EQ(command.front(), TOLVANEX_REMOTE_PROGRAM);
    command.push_back("NUMLIST");
    Process remote(test_support::piped(command));
    const std::string replies = remote.read_all(20s);
    EXPECT_EQ(remote.wait_exit(5s), 0) << replies;
    EXPECT_TRUE(replies.ends_with("\n3\n")) << replies;
}

// The speeds it takes are the bridge's own table.
std::string speeds_of_the_table() {
    std::string speeds;
    for (const serial_line::LineSpeed& speed : serial_line::kLineSpeeds) {
        if (!speeds.empty()) speeds += ' ';
        speeds += std::to_string(speed.bits_per_second);
    }
    return speeds;
}

TEST_F(RunScriptFixture, RefusesWhatItCannotServe) {
    struct Refusal {
        std::vector<std::string> options;
        std::string said;
    };
    const std::string exclusive = "--pty and --line exclude each other";
    const std::string speeds =
        std::string("--speed takes one of ").append(speeds_of_the_table()) + "\n";
    const Refusal refusals[] = {
        {{"--pty", "--line", "/dev/null"}, exclusive},
        {{"--line", "/dev/null", "--pty"}, exclusive},
        {{"--pty", "--speed", "12345"}, speeds},
        {{"--pty", "--speed", "1152000"}, speeds},
        {{"--pty", "--speed"}, speeds},
        {{"--speed", "9600"}, "--speed needs --pty or --line"},
    };
    for (const Refusal& refusal : refusals) {
        start(refusal.options);
        EXPECT_EQ(script->wait_exit(15s), 2) << refusal.options.back();
        EXPECT_NE(script->read_stderr(1s).find(refusal.said), std::string::npos)
            << refusal.options.back();
    }
}

}  // namespace

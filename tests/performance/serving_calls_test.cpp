// SPDX-License-Identifier: MIT
// The bridge's system calls while serving, counted by running it under strace
// on a pseudo-terminal: per command one read of its line, one send and one
// receive per daemon request, one write per reply, and nothing else.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "command_lines.h"
#include "commands.h"
#include "fake_daemon.h"
#include "program_command.h"
#include "temp_dir.h"
#include "test_process.h"

using namespace test_support;
using namespace std::chrono_literals;

namespace {

struct ServingCase {
    std::string name;
    std::string line;
    int requests;
    bool replies;
};

// Every command of the catalogue, and two lines that are none.
std::vector<ServingCase> serving_cases() {
    std::vector<ServingCase> cases;
    for (const bridge::CommandSummary& command : bridge::serial_commands()) {
        cases.push_back({command_name(command.word), command_line(command.word, "\r"),
                         command.requests, command.replies});
    }
    cases.push_back({"invalid", "HELLO\r", 0, true});
    cases.push_back({"empty", "\r", 0, true});
    return cases;
}
void PrintTo(const ServingCase& serving, std::ostream* out) { *out << serving.line; }

constexpr int kBatch = 3;  // each command this many times in a row

// The full path of `program` in PATH, or "".
std::string found_in_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = folder + "/" + program;
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// The process that strace (`tracer`) started, or -1.
pid_t traced_child(pid_t tracer) {
    const std::string task = "/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer);
    std::ifstream children(task + "/children");
    pid_t child = -1;
    children >> child;
    return child;
}

std::vector<std::string> lines_of(const std::string& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool is_end_of_input(const std::string& line) {
    return line.rfind("read(0, \"\"", 0) == 0 && line.size() > 4 &&
           line.compare(line.size() - 4, 4, " = 0") == 0;
}

// Waits until the program has read the end of its input (the trace shows it).
std::vector<std::string> trace_until_end_of_input(const std::string& file) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::vector<std::string> lines = lines_of(file);
        for (const std::string& line : lines) {
            if (is_end_of_input(line)) return lines;
        }
        std::this_thread::sleep_for(10ms);
    }
    return lines_of(file);
}

// The calls' names from just after the banner's write up to the read that
// found the end of input; send and recv are named as the calls they are built on.
std::vector<std::string> calls_while_serving(const std::vector<std::string>& trace) {
    std::vector<std::string> calls;
    bool serving = false;
    for (const std::string& line : trace) {
        if (!serving) {
            serving = line.rfind("write(1, ", 0) == 0 && line.find("TOLVANEX") != std::string::npos;
            continue;
        }
        std::string name = line.substr(0, line.find('('));
        if (name == "send") name = "sendto";
        if (name == "recv") name = "recvfrom";
        calls.push_back(name);
        if (is_end_of_input(line)) break;
    }
    return calls;
}

std::vector<std::string> expected_calls(const ServingCase& c) {
    std::vector<std::string> calls;
    for (int i = 0; i < kBatch; ++i) {
        calls.push_back("read");
        for (int r = 0; r < c.requests; ++r) {
            calls.push_back("sendto");
            calls.push_back("recvfrom");
        }
        if (c.replies) calls.push_back("write");
    }
    calls.push_back("read");  // the end of input
    return calls;
}

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) out += word + " ";
    return out;
}

class ServingCalls : public ::testing::TestWithParam<std::tuple<ServingCase, int>> {};

TEST_P(ServingCalls, AreOneReadPerLineOneExchangePerRequestOneWritePerReply) {
    if (program_command(TOLVANEX_BRIDGE_PROGRAM).size() > 1) {
        GTEST_SKIP() << "the program runs under an emulator, whose calls strace would count";
    }
    const std::string strace = found_in_path("strace");
    if (strace.empty()) GTEST_SKIP() << "strace is not installed, so the calls cannot be counted";
    const auto& [serving, framing] = GetParam();

    TempDir dir;
    dir.write("zerizar.ini",
              "serial_port_speed=38400\nserial_protocol_version=" + std::to_string(framing) + "\n");
    FakeDaemon daemon("dozizuze");
    const std::string trace = dir.file("trace");
    std::vector<std::string> command = {strace, "-o", trace, "-qq", "-s", "40"};
    for (const std::string& word : program_command(TOLVANEX_BRIDGE_PROGRAM))
        command.push_back(word);
    Process bridge(on_terminal(command));

    std::string batch;
    for (int i = 0; i < kBatch; ++i) batch += serving.line;
    bridge.send(batch + "\x04");  // the lines, then the end of input
    const std::vector<std::string> calls = calls_while_serving(trace_until_end_of_input(trace));
    // Ending the traced program ends strace too, with its trace complete.
    const pid_t traced = traced_child(bridge.pid());
    if (traced > 0) kill(traced, SIGKILL);
    bridge.wait_exit(5s);

    const std::vector<std::string> expected = expected_calls(serving);
    EXPECT_EQ(calls, expected) << "expected: " << joined(expected)
                               << "\nseen:     " << joined(calls);
}

INSTANTIATE_TEST_SUITE_P(EveryCommandBothFramings, ServingCalls,
                         ::testing::Combine(::testing::ValuesIn(serving_cases()),
                                            ::testing::Values(0, 1)),
                         [](const auto& test) {
                             return std::get<0>(test.param).name + "_framing" +
                                    std::to_string(std::get<1>(test.param));
                         });

}  // namespace

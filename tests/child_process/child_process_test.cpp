// SPDX-License-Identifier: MIT
#include "test_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "program_command.h"

using namespace test_support;

namespace {

// The first line of the echo program: it ran as a program of this very build
// (on ARM: through the emulator, with 4-byte pointers).
std::string build_line() { return "pointer bytes " + std::to_string(sizeof(void*)) + "\n"; }

std::vector<std::string> echo_command(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = program_command(ECHO_PROGRAM);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

struct EchoCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string input;
    std::string output_after_build_line;
};
void PrintTo(const EchoCase& c, std::ostream* out) { *out << c.name; }

class ProgramCommandRuns : public ::testing::TestWithParam<EchoCase> {};

TEST_P(ProgramCommandRuns, ProgramGetsItsArgumentsAndInput) {
    const EchoCase& c = GetParam();
    Process child(piped(echo_command(c.arguments)));
    ASSERT_TRUE(child.send(c.input));
    // The echo program copies until end of input, so read_all() would keep waiting if this end
    // stayed open.
    child.close_input();
    EXPECT_EQ(child.read_all(), build_line() + c.output_after_build_line);
    // The exit status counts the arguments, empty ones too: "two words", "" and "-L" give 3.
    EXPECT_EQ(child.wait(), static_cast<int>(c.arguments.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramCommandRuns,
    ::testing::Values(
        EchoCase{"NothingGiven", {}, "", ""},
        EchoCase{"WordsKeepBlanksAndEmptyOnes",
                 {"two words", "", "-L"},
                 "",
                 "arg two words\narg \narg -L\n"},
        EchoCase{"InputPassesUnchanged", {}, "NUMLIST\r\n\x01\x7f", "NUMLIST\r\n\x01\x7f"},
        EchoCase{
            "LargeInput", {"x"}, std::string(100000, 'a'), "arg x\n" + std::string(100000, 'a')}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Process, ReadsLineByLineThenTheRestThenNothing) {
    Process child(piped(echo_command({})));
    ASSERT_TRUE(child.send("one\n\ntwo\nrest"));
    child.close_input();
    const std::vector<std::string> expected{build_line(), "one\n", "\n", "two\n", "rest", ""};
    // "rest" comes back although no newline ends it. The empty string after it means end of
    // output; an empty line reads as a lone newline instead.
    for (const std::string& line : expected) EXPECT_EQ(child.read_line(), line);
    EXPECT_EQ(child.wait(), 0);
}

TEST(Process, StopEndsAWaitingProgramWithTheSignal) {
    Process child(piped(echo_command({})));
    EXPECT_EQ(child.read_line(), build_line());  // running, now waiting for input
    EXPECT_EQ(child.stop(SIGTERM), 128 + SIGTERM);
}

TEST(Process, ProgramThatCannotRunExitsWith127) {
    Process child(piped({"/nonexistent/tolvanex-no-such-program"}));
    EXPECT_EQ(child.read_all(), "");
    EXPECT_EQ(child.wait(), 127);
}

TEST(Process, WritingToAnEndedProgramFails) {
    Process child(piped({"/nonexistent/tolvanex-no-such-program"}));
    // The child must be gone before send(), or the write could still succeed.
    ASSERT_EQ(child.wait(), 127);
    EXPECT_FALSE(child.send("NUMLIST\n"));
}

}  // namespace

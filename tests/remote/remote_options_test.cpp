// SPDX-License-Identifier: MIT
// tolvanex-remote's command line, parsed in process.
#include <gtest/gtest.h>

#include "options.h"

using namespace std::chrono_literals;

namespace {

// Takes the words by value because argv needs writable characters: each pointer refers to this
// function's own copy, which stays alive until parsing returns.
remote::Parsed parsed(std::vector<std::string> words) {
    static std::string program = "tolvanex-remote";
    std::vector<char*> argv = {program.data()};
    for (std::string& word : words) argv.push_back(word.data());
    // The closing null is part of the array but not of the count: for {"-r", "b"} the array has
    // four entries and argc is 3.
    argv.push_back(nullptr);
    return remote::parse_options(static_cast<int>(argv.size() - 1), argv.data());
}

TEST(RemoteOptions, ShortOptionsJoinAndTakeTheirValuesAttached) {
    // In "-xf1" the flag x is followed by f, which takes the rest, "1", as its value. After "--",
    // "-NUMLIST" is a command despite its dash.
    const remote::Parsed p = parsed({"-xf1", "-t0.25", "-r", "bridge", "--", "-NUMLIST", "STOP"});
    ASSERT_EQ(p.error, "");
    EXPECT_TRUE(p.options.hex);
    EXPECT_EQ(p.options.framing, 1);
    EXPECT_EQ(p.options.timeout, 250ms);
    EXPECT_EQ(p.options.run, "bridge");
    EXPECT_EQ(p.options.commands, (std::vector<std::string>{"-NUMLIST", "STOP"}));
}

TEST(RemoteOptions, LongOptionsTakeEqualsOrTheNextWord) {
    const remote::Parsed p =
        parsed({"--device=/dev/ttyS1", "--speed", "9600", "--time=3", "GETREV"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.device, "/dev/ttyS1");
    EXPECT_EQ(p.options.speed, 9600);
    EXPECT_EQ(p.options.timeout, 3s);
    EXPECT_EQ(p.options.commands, std::vector<std::string>{"GETREV"});
}

TEST(RemoteOptions, TheFirstCommandEndsTheOptions) {
    const remote::Parsed p = parsed({"-r", "b", "NUMLIST", "-x"});
    ASSERT_EQ(p.error, "");
    EXPECT_FALSE(p.options.hex);
    EXPECT_EQ(p.options.commands, (std::vector<std::string>{"NUMLIST", "-x"}));
}

TEST(RemoteOptions, TheBannerIsAwaitedOnlyFromAProgramItStarts) {
    struct Case {
        std::vector<std::string> words;
        bool waits;
    };
    // Without a banner option, -r waits and -d does not; -n and --banner override that either way.
    // The last row gives both, with -n later, and expects no wait.
    const Case cases[] = {
        {{"-r", "b"}, true},        {{"-r", "b", "-n"}, false},
        {{"-d", "/dev/x"}, false},  {{"-d", "/dev/x", "--banner"}, true},
        {{"-nd", "/dev/x"}, false}, {{"--banner", "-n", "-r", "b"}, false},
    };
    for (const Case& c : cases) {
        const remote::Parsed p = parsed(c.words);
        ASSERT_EQ(p.error, "");
        EXPECT_EQ(p.options.wait_for_banner, c.waits) << ::testing::PrintToString(c.words);
    }
}

TEST(RemoteOptions, TheSpeedsInTheHelpAreTheOnesAccepted) {
    const std::string help = remote::help_text();
    for (const char* speed :
         {"300", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"}) {
        EXPECT_NE(help.find(speed), std::string::npos) << speed;
        EXPECT_EQ(parsed({"-d", "x", "-s", speed}).error, "") << speed;
    }
    // A speed outside the list must be refused with a message that names the accepted ones.
    EXPECT_NE(parsed({"-d", "x", "-s", "230400"}).error.find("one of 300 1200 2400"),
              std::string::npos);
}

TEST(RemoteOptions, TheShortestTimeoutIsAMillisecond) {
    EXPECT_EQ(parsed({"-r", "b", "-t", "0.001"}).options.timeout, 1ms);
    // Both ends of the range are probed: 0.0004 is under a millisecond and 86401 is one second too
    // long. "inf" and "nan" are words a floating-point parser may accept, and "1s" has text left
    // after its number.
    for (const char* refused : {"0", "0.0004", "-1", "86401", "inf", "nan", "1s"}) {
        EXPECT_NE(parsed({"-r", "b", "-t", refused}).error.find("from 0.001 to 86400"),
                  std::string::npos)
            << refused;
    }
}

}  // namespace

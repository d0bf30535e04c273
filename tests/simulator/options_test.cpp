// SPDX-License-Identifier: MIT
#include "options.h"

#include <gtest/gtest.h>

#include "listener.h"

using namespace simulator;

namespace {

struct OptionsCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string socket, music;
    // Empty means that no seed was given, which must stay distinct from the seed 0 that the
    // Everything row passes.
    std::optional<uint32_t> seed;
    bool help;
};

void PrintTo(const OptionsCase& c, std::ostream* out) { *out << c.name; }

// Joined short options are read letter by letter: in "-hS7" the h takes no value, so S follows and
// takes the rest, 7. A long name may be cut short, as in "--sock=x". 4294967295 is the largest
// seed that fits 32 bits.
const OptionsCase kAccepted[] = {
    {"Defaults", {}, simulator::kDefaultSocket, "", std::nullopt, false},
    {"Socket", {"--socket", "/tmp/x"}, "/tmp/x", "", std::nullopt, false},
    {"Music",
     {"--music", "/srv/music"},
     simulator::kDefaultSocket,
     "/srv/music",
     std::nullopt,
     false},
    {"Seed", {"--seed", "4294967295"}, simulator::kDefaultSocket, "", 4294967295u, false},
    {"Everything", {"--seed", "0", "--music", "m", "--socket", "s"}, "s", "m", 0u, false},
    {"LaterValueWins", {"--socket", "a", "--socket", "b"}, "b", "", std::nullopt, false},
    {"Help", {"--help"}, simulator::kDefaultSocket, "", std::nullopt, true},
    {"ShortHelp", {"--socket", "a", "-h"}, "a", "", std::nullopt, true},
    {"ShortNames", {"-s", "x", "-m", "m", "-S", "7"}, "x", "m", 7u, false},
    {"JoinedValues", {"-sx", "-hS7"}, "x", "", 7u, true},
    {"EqualsAndAbbreviations", {"--sock=x", "--seed=9"}, "x", "", 9u, false},
};

class AcceptedOptions : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(AcceptedOptions, Parse) {
    const Options options = parse_options(GetParam().arguments);
    EXPECT_EQ(options.socket, GetParam().socket);
    EXPECT_EQ(options.music, GetParam().music);
    EXPECT_EQ(options.seed, GetParam().seed);
    EXPECT_EQ(options.help, GetParam().help);
}

INSTANTIATE_TEST_SUITE_P(, AcceptedOptions, ::testing::ValuesIn(kAccepted),
                         [](const auto& row) { return std::string(row.param.name); });

struct BadCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string message_part;
};

void PrintTo(const BadCase& c, std::ostream* out) { *out << c.name; }

// A short option lacking its value is reported under its long name. In "-hq" the h is accepted and
// only q is named. 4294967296 is one more than 32 bits hold.
const BadCase kBad[] = {
    {"Unknown", {"--sockets", "x"}, "unknown option '--sockets'"},
    {"Positional", {"music"}, "unexpected argument 'music'"},
    {"UnknownShort", {"-hq"}, "unknown option '-q'"},
    {"ShortWithoutValue", {"-s"}, "--socket needs a value"},
    {"EmptyEqualsValue", {"--music="}, "--music needs a value"},
    {"SocketWithoutValue", {"--socket"}, "--socket needs a value"},
    {"MusicWithoutValue", {"--socket", "a", "--music"}, "--music needs a value"},
    {"EmptyValue", {"--socket", ""}, "--socket needs a value"},
    {"SeedNotANumber", {"--seed", "ten"}, "--seed wants a number"},
    {"SeedNegative", {"--seed", "-1"}, "--seed wants a number"},
    {"SeedTrailingText", {"--seed", "12x"}, "--seed wants a number"},
    {"SeedTooLarge", {"--seed", "4294967296"}, "--seed wants a number"},
};

class BadOptions : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadOptions, AreUsageErrors) {
    try {
        parse_options(GetParam().arguments);
        // Reached only when nothing was thrown. An exception of another type is not caught here
        // and fails the test through googletest.
        FAIL() << "accepted";
    } catch (const StartError& error) {
        EXPECT_EQ(error.exit_status, kExitUsage);
        EXPECT_NE(std::string(error.what()).find(GetParam().message_part), std::string::npos)
            << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(, BadOptions, ::testing::ValuesIn(kBad),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace

// SPDX-License-Identifier: MIT
// No heap allocation on the serving path: the bridge, with an allocation
// counter preloaded, makes as many allocations for many commands as for a few
// (what it takes at start-up), counted by the footprint probe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "test_process.h"

using namespace test_support;

namespace {

struct ProbeReport {
    int exit_status = -1;
    std::map<std::string, long> values;  // replies, peak_resident_kib, allocations
};

ProbeReport probe(long commands) {
    Process child(piped({SERVE_PROBE, std::to_string(commands)}));
    std::istringstream lines(child.read_all());
    ProbeReport report;
    std::string key;
    long value = 0;
    while (lines >> key >> value) report.values[key] = value;
    report.exit_status = child.wait();
    return report;
}

constexpr long kFewCommands = 10;

class ServingAllocations : public ::testing::TestWithParam<long> {};

TEST_P(ServingAllocations, AreTheSameForManyCommandsAsForAFew) {
    const ProbeReport few = probe(kFewCommands);
    const ProbeReport many = probe(GetParam());
    ASSERT_EQ(few.exit_status, 0);
    ASSERT_EQ(many.exit_status, 0);
    ASSERT_TRUE(few.values.count("allocations") && many.values.count("allocations"));
    EXPECT_GT(many.values.at("replies"), few.values.at("replies")) << "the commands were served";
    EXPECT_EQ(many.values.at("allocations"), few.values.at("allocations"))
        << GetParam() << " commands against " << kFewCommands;
}

INSTANTIATE_TEST_SUITE_P(CommandCounts, ServingAllocations, ::testing::Values(1000, 10000));

}  // namespace

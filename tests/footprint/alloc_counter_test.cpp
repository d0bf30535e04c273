// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "allocation_count.h"
#include "temp_dir.h"
#include "test_process.h"

using namespace test_support;

namespace {

struct Counted {
    int exit_status = -1;
    std::optional<uint64_t> allocations;  // read while the program still ran
};

// Runs the allocating program under the counter and reads its count once it
// has made its allocations and waits for its input to end.
Counted run_counted(const TempDir& dir, const std::string& kind, int count) {
    const std::string count_file = dir.file(kind + "-" + std::to_string(count));
    Process child(
        piped({ALLOCATING_PROGRAM, kind, std::to_string(count)}, counting_environment(count_file)));
    Counted result;
    if (child.read_line() == "ready\n") result.allocations = read_allocation_count(count_file);
    child.close_input();
    result.exit_status = child.wait();
    return result;
}

class AllocationCounter : public ::testing::TestWithParam<const char*> {
  protected:
    TempDir dir;
};

TEST_P(AllocationCounter, CountsEachAllocationOfTheKind) {
    const Counted none = run_counted(dir, GetParam(), 0);
    ASSERT_EQ(none.exit_status, 0);
    ASSERT_TRUE(none.allocations.has_value()) << "counter not loaded";
    for (int count : {1, 9, 64}) {
        const Counted some = run_counted(dir, GetParam(), count);
        ASSERT_EQ(some.exit_status, 0);
        ASSERT_TRUE(some.allocations.has_value());
        EXPECT_EQ(*some.allocations - *none.allocations, static_cast<uint64_t>(count))
            << count << " allocations";
    }
}

// The bridge allocates only through the C library (stdio, copies of settings
// texts), so its internal calls must be seen as well as direct ones.
INSTANTIATE_TEST_SUITE_P(Kinds, AllocationCounter,
                         ::testing::Values("malloc", "calloc", "realloc", "new", "aligned_alloc",
                                           "posix_memalign", "strdup", "fopen"));

TEST(AllocationCount, NoneWithoutTheCounter) {
    TempDir dir;
    Process child(piped({ALLOCATING_PROGRAM, "malloc", "3"}));
    EXPECT_EQ(child.read_line(), "ready\n");
    EXPECT_EQ(read_allocation_count(dir.file("count")), std::nullopt);
    child.close_input();
    EXPECT_EQ(child.wait(), 0);
}

TEST(AllocationCount, UnknownKindFailsTheProgram) {
    TempDir dir;
    EXPECT_EQ(run_counted(dir, "sbrk", 1).exit_status, 2);
}

}  // namespace

// SPDX-License-Identifier: MIT
#include "record_assembler.h"

#include "byte_queue.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "fake_daemon.h"

using simulator::ByteQueue;
using simulator::RecordAssembler;
using test_support::describe_difference;
using test_support::make_record;

namespace {

// Three records fed in pieces of the given sizes (the last size repeats).
struct PiecesCase {
    const char* name;
    std::vector<size_t> pieces;
};

void PrintTo(const PiecesCase& c, std::ostream* out) { *out << c.name; }

class Reassembly : public ::testing::TestWithParam<PiecesCase> {};

TEST_P(Reassembly, GivesWholeRecordsInOrder) {
    const std::vector<DaemonMessage> records = {make_record(1, 1, 2, 3, 4, "one"), make_record(8),
                                                make_record(11, 0, 0, 0, 7, "/a b")};
    std::string stream;
    for (const DaemonMessage& r : records)
        stream.append(reinterpret_cast<const char*>(&r), sizeof r);

    RecordAssembler assembler;
    std::vector<DaemonMessage> out;
    size_t offset = 0;
    for (size_t i = 0; offset < stream.size(); ++i) {
        const size_t size = GetParam().pieces[std::min(i, GetParam().pieces.size() - 1)];
        assembler.feed(std::string_view(stream).substr(offset, size));
        offset += size;
        DaemonMessage record;
        while (assembler.next(record)) out.push_back(record);
        // The last piece may reach past the end of the stream, where substr cuts it, so the offset
        // is limited too. With pieces of 100, 700 and then 300 the offsets are 100, 800, 1100,
        // 1400 and 1700, and 0, 1, 2, 2 and 3 records must be out.
        EXPECT_EQ(out.size(), std::min(offset, stream.size()) / DAEMON_MESSAGE_SIZE)
            << "a record is complete exactly when its last byte arrives";
    }
    ASSERT_EQ(out.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(describe_difference(records[i], out[i]), "") << "record " << i;
    }
    EXPECT_EQ(assembler.pending_bytes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(, Reassembly,
                         ::testing::Values(PiecesCase{"Whole", {536}},
                                           PiecesCase{"ByteByByte", {1}},
                                           PiecesCase{"AllAtOnce", {3 * 536}},
                                           PiecesCase{"OneShortThenOne", {535, 1}},
                                           PiecesCase{"AcrossBoundaries", {100, 700, 300}},
                                           PiecesCase{"OddSizes", {7, 13}}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(RecordAssembler, KeepsAnUnfinishedRecord) {
    RecordAssembler assembler;
    const DaemonMessage record = make_record(5, 0, 1, 2);
    assembler.feed(
        std::string_view(reinterpret_cast<const char*>(&record), DAEMON_MESSAGE_SIZE - 1));
    DaemonMessage out;
    EXPECT_FALSE(assembler.next(out));
    // The failed next must leave the partial bytes in place, or the missing byte could no longer
    // complete the record.
    EXPECT_EQ(assembler.pending_bytes(), DAEMON_MESSAGE_SIZE - 1);
}

// Bytes come out in the order they went in, whichever way appending and taking
// interleave around the points where the queue drops what was taken.
TEST(ByteQueue, KeepsTheOrderOfItsBytes) {
    ByteQueue queue;
    std::string expected;
    char next = 0;
    for (size_t step = 1; step < 400; ++step) {
        std::string bytes;
        // Appends run from 0 to 36 bytes and takes from 0 to 40. As 37 and 41 share no factor, no
        // pair of sizes comes up twice in these 399 steps.
        for (size_t i = 0; i < step % 37; ++i) bytes += next++;
        queue.append(bytes);
        expected += bytes;
        const size_t take = (step * 7) % 41;
        ASSERT_EQ(queue.front().substr(0, take), std::string_view(expected).substr(0, take));
        // May ask for more than the queue holds, which must simply empty it: step 1 appends 1 byte
        // and takes 7.
        queue.consume(take);
        expected.erase(0, std::min(take, expected.size()));
        ASSERT_EQ(queue.size(), expected.size());
        ASSERT_EQ(queue.front(), expected) << "step " << step;
    }
    queue.consume(queue.size() + 1);
    EXPECT_TRUE(queue.empty());
}

}  // namespace

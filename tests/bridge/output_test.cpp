// SPDX-License-Identifier: MIT
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "os/unique_fd.h"
#include "output.h"
#include "write_capture.h"

using namespace test_support;
using os::UniqueFd;

namespace {

// An empty handler is enough: the signal then interrupts a blocked call, where its default action
// would end the process.
void ignore_alarm(int) {}

// A large write into a pipe that a slow reader empties, under a stream of
// signals that interrupt it (no SA_RESTART): short and interrupted writes are
// resumed until every byte is out, in order.
TEST(WriteAll, ResumesShortAndInterruptedWrites) {
    std::optional<os::Pipe> ends = os::make_pipe();
    ASSERT_TRUE(ends);
    UniqueFd& reader = ends->read;
    UniqueFd& writer = ends->write;
    std::string sent(4 << 20, '\0');
    // The pattern repeats only every 251 bytes, so a lost or doubled piece shows unless its length
    // is a multiple of 251.
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 131 % 251);

    std::string received;
    std::thread drain([&] {
        char chunk[1000];
        ssize_t n;
        // Only 0, the end of the input, stops the loop; the alarm may also interrupt this thread's
        // read, which is then tried again.
        while ((n = read(reader.get(), chunk, sizeof chunk)) != 0) {
            if (n > 0) received.append(chunk, static_cast<size_t>(n));
        }
    });
    struct sigaction action {};
    action.sa_handler = ignore_alarm;
    sigaction(SIGALRM, &action, nullptr);
    itimerval every_ms{{0, 1000}, {0, 1000}};
    setitimer(ITIMER_REAL, &every_ms, nullptr);
    bridge::write_all(writer.get(), sent);
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    // Closing the last write end is what gives the reader its end of input; joining first would
    // wait forever.
    writer.reset();
    drain.join();
    EXPECT_TRUE(received == sent) << "received " << received.size() << " of " << sent.size();
}

struct FormattedCase {
    const char* name;
    std::string expected;
    void (*write)();
};

void PrintTo(const FormattedCase& c, std::ostream* out) { *out << c.name; }

const FormattedCase kFormatted[] = {
    {"number", "Invalid serial port speed: -5\n",
     [] { bridge::write_formatted(1, "Invalid serial port speed: %i\n", -5); }},
    {"text_argument_not_a_format", "%n%s\n", [] { bridge::write_formatted(1, "%s\n", "%n%s"); }},
    {"cut_to_255", std::string(255, 'z'),
     [] { bridge::write_formatted(1, "%s", std::string(300, 'z').c_str()); }},
    {"empty_writes_nothing", "", [] { bridge::write_formatted(1, "%s", ""); }},
};

class WriteFormattedTest : public ::testing::TestWithParam<FormattedCase> {};

TEST_P(WriteFormattedTest, WritesTheTextInOneWrite) {
    WriteCapture out(1);
    GetParam().write();
    const auto writes = out.writes();
    if (GetParam().expected.empty()) {
        EXPECT_TRUE(writes.empty());
    } else {
        EXPECT_EQ(writes, std::vector<std::string>{GetParam().expected});
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, WriteFormattedTest, ::testing::ValuesIn(kFormatted),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace

// SPDX-License-Identifier: MIT
// The line trace itself: off unless TOLVANEX_TRACE=1, how bytes are shown, and
// its bounds. Each case runs in a child of its own, so that the trace's state
// (on or off, the events written) starts afresh.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "temp_dir.h"
#include "trace.h"
#include "write_capture.h"

using namespace test_support;

namespace {

// Seconds with exactly three decimals, then the direction; the time varies from run to run, so it
// is matched by form and cut off.
const std::regex kEventHead("tolvanex: trace [0-9]+\\.[0-9]{3} (in|out) ");

// What one traced line of `bytes` shows after its head; "" when nothing came.
std::string traced(const char* setting, std::string_view bytes) {
    // The variable is set inside the child, before trace_start, which leaves the test process's
    // own environment alone.
    const ChildOutput output = run_in_child([&] {
        if (setting == nullptr) unsetenv("TOLVANEX_TRACE");
        if (setting != nullptr) setenv("TOLVANEX_TRACE", setting, 1);
        bridge::trace_start();
        bridge::trace_in(bytes);
        return 0;
    });
    // With tracing on, even an empty line yields a head and a line end, so "" can only mean that
    // nothing was written.
    if (output.err.empty()) return "";
    EXPECT_EQ(output.err.size(), 1u) << "one write per event";
    std::smatch head;
    const std::string& line = output.err.front();
    // The position check rejects any output ahead of the head, which a plain search would skip
    // over.
    EXPECT_TRUE(std::regex_search(line, head, kEventHead) && head.position(0) == 0) << line;
    return line.substr(static_cast<size_t>(head.length(0)));
}

// "10" begins with the accepted value and still leaves the trace off, so the whole text counts and
// not its first character.
TEST(Trace, IsOffUnlessTheSettingIsExactlyOne) {
    for (const char* setting : {static_cast<const char*>(nullptr), "", "0", "yes", "10"}) {
        EXPECT_EQ(traced(setting, "NUMLIST\n"), "") << (setting ? setting : "(unset)");
    }
    EXPECT_EQ(traced("1", "NUMLIST\n"), "NUMLIST\\x0a\n");
}

TEST(Trace, ShowsPrintableBytesAsTheyAreAndEveryOtherByteInHex) {
    struct Case {
        std::string bytes;
        std::string shown;
    };
    // A backslash is doubled so that it cannot be confused with the start of a hex escape. The
    // third row gives its length of 6 because it begins with a zero byte, which would otherwise
    // end the string.
    const Case cases[] = {
        {"PLAY 1 2 3\r\n", "PLAY 1 2 3\\x0d\\x0a"},
        {"a\\b", "a\\\\b"},
        {std::string("\0\x7f\x80\xff ~", 6), "\\x00\\x7f\\x80\\xff ~"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(traced("1", c.bytes), c.shown + "\n") << c.shown;
}

TEST(Trace, ShowsAtMostItsBoundOfEachLineOrFrame) {
    // The bound counts bytes of input, not characters shown: each of these bytes takes four
    // characters. Exactly at the bound nothing is cut; four bytes more add a note with the full
    // length.
    const std::string longest(bridge::kTraceShownBytes, '\x01');
    std::string shown;
    for (size_t i = 0; i < longest.size(); ++i) shown += "\\x01";
    EXPECT_EQ(traced("1", longest), shown + "\n");
    EXPECT_EQ(traced("1", longest + "tail"),
              shown + " ... " + std::to_string(longest.size() + 4) + " bytes\n");
}

TEST(Trace, StopsAfterItsEventLimitAndSaysSo) {
    TempDir dir;
    const std::string log = dir.file("trace.log");
    const ChildOutput output = run_in_child([&] {
        const int file = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Sends the trace to a file; a failure here becomes exit status 1, which the parent checks
        // before reading the log.
        if (file < 0 || dup2(file, STDERR_FILENO) < 0) return 1;
        setenv("TOLVANEX_TRACE", "1", 1);
        bridge::trace_start();
        // Runs 50 events past the limit, so the test sees that the extra ones leave nothing
        // behind.
        for (unsigned i = 0; i < bridge::kTraceEvents + 50; ++i) bridge::trace_out("4\r\n");
        return 0;
    });
    ASSERT_EQ(output.exit_code, 0);
    std::ifstream in(log);
    unsigned lines = 0;
    std::string line, last;
    while (std::getline(in, line)) {
        ++lines;
        last = line;
    }
    // The notice sits on the last permitted event and not on a line of its own, so the count
    // equals the limit exactly.
    EXPECT_EQ(lines, bridge::kTraceEvents);
    EXPECT_TRUE(std::regex_search(last, kEventHead)) << last;
    EXPECT_TRUE(last.ends_with(" out 4\\x0d\\x0a (the trace stops here: event limit)")) << last;
}

}  // namespace

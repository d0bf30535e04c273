// SPDX-License-Identifier: MIT
// The client library's side channels against zuzov-sim: what one connection
// asks for arrives on another.
#include <functional>

#include "sim_client_fixture.h"

using namespace simulator_test;

namespace {

using SideChannels = SimClientTest;

// Status reports from the notification channel until one satisfies `wanted`
// (a periodic report may come first); false when none does.
struct Report {
    // None of the tests waits for -2, so a report that was never filled in cannot pass for a real
    // state.
    int state = -2;
    int32_t list = 0, track = 0, position = 0;
    char path[DAEMON_TEXT_SIZE] = "";
};

// Each of the 20 tries waits at most the 5 seconds of readable_soon. On failure `report` keeps the
// last one read.
bool read_reports_until(Report& report, const std::function<bool(const Report&)>& wanted) {
    for (int i = 0; i < 20; ++i) {
        if (!readable_soon(notification_channel_fd())) return false;
        report.state =
            notification_read_status(&report.list, &report.track, &report.position, report.path);
        if (wanted(report)) return true;
    }
    return false;
}

TEST_F(SideChannels, NotificationChannelReportsChanges) {
    // The fixture has already opened the control channel without notifications, so the test starts
    // over with the flags it needs.
    close_all_channels();
    ASSERT_EQ(client_open(CLIENT_OPEN_NOTIFICATION | CLIENT_OPEN_NOTIFICATION_EXTRA), 1);
    Report report;
    ASSERT_EQ(play(1, 2, 7), 1);
    ASSERT_TRUE(read_reports_until(report, [](const Report& r) { return r.track == 2; }));
    EXPECT_EQ(report.state, 1);
    EXPECT_EQ(report.list, 1);
    // At least 7 and not exactly 7, because playback moves on before the report is read.
    EXPECT_GE(report.position, 7);

    ASSERT_EQ(play_file("/music/Jingles/01 Good Morning.mp3", 1), 1);
    // A file played by its path belongs to no list and is reported with list -1, which sets it
    // apart from late reports about list 1.
    ASSERT_TRUE(read_reports_until(report, [](const Report& r) { return r.list == -1; }));
    EXPECT_EQ(report.state, 1);
    EXPECT_STREQ(report.path, "/music/Jingles/01 Good Morning.mp3");

    ASSERT_EQ(stop(), 1);
    EXPECT_TRUE(read_reports_until(report, [](const Report& r) { return r.state == 0; }))
        << "stopping is reported";
    EXPECT_EQ(notification_off(), 1);
}

TEST_F(SideChannels, ThirdChannelHearsOfTrackChanges) {
    // The events have to be switched on before play, or the change of track would go by
    // unreported.
    ASSERT_EQ(third_command_83(1), 1);
    ASSERT_EQ(play(2, 3, 0), 1);
    int32_t list = 0, track = 0;
    ASSERT_TRUE(readable_soon(third_channel_fd()));
    EXPECT_EQ(third_receive(&list, &track), 20);
    EXPECT_EQ(list, 2);
    EXPECT_EQ(track, 3);
    EXPECT_EQ(third_command_83(2), 0) << "only 0 and 1 switch the events";
}

TEST_F(SideChannels, DataBlocksComeBackOnTheFourthChannel) {
    // The order matters: this send has to come before fourth_open, while there is nobody to
    // receive the block.
    EXPECT_EQ(fourth_send(1, "x", 1), 0) << "no fourth channel holds tag 0 yet";
    ASSERT_EQ(fourth_open(7), 1);
    ASSERT_EQ(fourth_send(3, "hello", 5), 1);
    int32_t value = 0, count = 0;
    char block[DAEMON_TEXT_SIZE] = {};
    ASSERT_TRUE(readable_soon(fourth_channel_fd()));
    EXPECT_EQ(fourth_receive(&value, block, &count), 1);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(count, 5);
    // Compares six bytes for a block of five, to show that the byte after the data is still zero.
    EXPECT_EQ(std::string(block, 6), std::string("hello\0", 6));
}

}  // namespace

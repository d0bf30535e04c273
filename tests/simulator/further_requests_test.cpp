// The client library's further requests and side channels against zuzov-sim
// with the built-in catalogue.
#include <functional>

#include "sim_client_fixture.h"

using namespace simulator_test;

namespace {

// get_status as "result list track position"; callers pause first where the
// position must hold still.
std::string where() {
    int32_t list = 0, track = 0, position = 0;
    char path[DAEMON_TEXT_SIZE];
    // The result comes first in the text and is 1 for a paused track too, which is why cases that
    // hold still show 1.
    const int result = get_status(&list, &track, &position, path);
    return number(result) + " " + number(list) + " " + number(track) + " " + number(position);
}

// Plays list l, track t from second s and pauses there.
void hold(int32_t l, int32_t t, int32_t s) {
    play(l, t, s);
    // A running track could gain a second between the play request and the status read, and a text
    // with an exact position would then fail now and then. Results are not checked here, so a
    // refused play shows up only in the text of the calling case.
    command_56();
}

// The parts in the order written: a braced list is evaluated left to right,
// unlike function arguments and the operands of +.
std::string seq(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& part : parts) out += (out.empty() ? "" : " / ") + part;
    return out;
}

// Each row is compared as one text, which pins results and their order together. Several rows hold
// only from the start state: PauseToggleWhileStopped and NextWithNothingChosen need that nothing
// was chosen before, and VolumeSteps counts from volume 50. A row must therefore not rely on what
// an earlier row did.
const CallCase kFurther[] = {
    {"ArtistAndTitle", [] { return shown(text_query_4(2, 2)); }, "\"The Overpass - Neon Diner\""},
    {"PauseToggleWhileStopped", [] { return number(command_13()); }, "0"},
    {"PauseToggle",
     [] {
         play(1, 1, 20);
         // Track 1 of list 1 lasts 245 seconds, the first position the Seek case sees refused, so
         // pausing at second 20 leaves 225.
         return seq({number(command_13()), number(value_query_31())});
     },
     "1 / 225"},
    {"DurationText", [] { return shown(text_query_15(1, 3)); }, "\"5:12\""},
    {"Next",
     [] {
         hold(2, 1, 0);
         return seq({number(command_26()), where()});
     },
     "1 / 1 2 2 0"},
    {"Previous",
     [] {
         hold(2, 1, 0);
         // Going back from the first track wraps round to the last of the three in list 2.
         return seq({number(command_27()), where()});
     },
     "1 / 1 2 3 0"},
    {"Restart",
     [] {
         play(2, 1, 100);
         const int result = command_28();
         command_56();
         return seq({number(result), where()});
     },
     "1 / 1 2 1 0"},
    {"NextWithNothingChosen", [] { return number(command_26()); }, "0"},
    {"SecondsLeft",
     [] {
         hold(1, 2, 0);
         command_60(100);
         return number(value_query_31());
     },
     "98"},
    {"VolumeSteps",
     [] {
         command_42();
         command_43();
         command_43();
         return number(value_query_52());
     },
     "45"},
    {"VolumeSetAndBack",
     [] {
         return seq({number(command_51(80)), number(value_query_52()), number(command_49()),
                     number(value_query_52())});
     },
     "1 / 80 / 1 / 50"},
    {"VolumeOutOfRange", [] { return number(command_51(101)); }, "0"},
    {"Cue",
     [] {
         return seq({number(command_50(3, 2)), where()});
     },
     "1 / 0 3 2 0"},
    {"CueUnknown", [] { return number(command_50(3, 4)); }, "0"},
    {"BackTenSeconds",
     [] {
         hold(1, 3, 100);
         return seq({number(command_53()), where()});
     },
     "1 / 1 1 3 90"},
    {"PauseResume",
     [] {
         play(1, 1, 0);
         // command_56 pauses and command_58 resumes. Each is refused with 0 when the player is
         // already in the state it leads to.
         return seq({number(command_56()), number(command_56()), number(command_58()),
                     number(command_58())});
     },
     "1 / 0 / 1 / 0"},
    {"TracksInCatalogue", [] { return number(value_query_59()); }, "10"},
    {"Seek",
     [] {
         hold(1, 1, 0);
         // A seek must land inside the track: 100 is taken, while 245 equals the length and is
         // refused. The status is read before the refused request.
         return seq({number(command_60(100)), where(), number(command_60(245))});
     },
     "1 / 1 1 1 100 / 0"},
    {"CurrentListTexts",
     [] {
         command_50(2, 3);
         // Index 0 stands for the chosen track or list, here track 3 of list 2, and another number
         // picks a track of the chosen list: title_text(2) is "Neon Diner" although track 3 is
         // cued.
         return seq({shown(path_text(0)), shown(artist_text(1)), shown(title_text(2)),
                     shown(album_text(3)), shown(toc_text(0)), shown(genre_text(1))});
     },
     "\"/music/Road Trip/03 Cruise Control.mp3\" / \"Dust Orchard\" / \"Neon Diner\" / "
     "\"Mile Markers\" / \"221 183 264\" / \"Rock\""},
    {"CurrentListTextsWithNothingChosen",
     [] {
         return seq({shown(path_text(0)), shown(title_text(1)), shown(genre_text(0))});
     },
     "\"/dev/null\" / \"Unknown Title\" / \"Unknown Genre\""},
    {"TableOfContentsOfAList", [] { return shown(toc_text(3)); }, "\"4 6 8\""},
    {"TableOfContentsOfNoList", [] { return shown(toc_text(4)); }, "\"No TOC\""},
    {"ListMeasures",
     [] {
         // List 3 has tracks of 4, 6 and 8 seconds, as its table of contents shows, which makes 3
         // tracks and 18 seconds in all.
         return seq({number(value_query_67(3)), number(value_query_85(3))});
     },
     "3 / 18"},
    {"ListMeasuresUnknown",
     [] {
         return seq({number(value_query_67(9)), number(value_query_85(9))});
     },
     "0 / 0"},
    {"PlayInCurrentList",
     [] {
         command_50(1, 1);
         const int result = command_68(2, 5);
         command_56();
         return seq({number(result), where()});
     },
     "1 / 1 1 2 5"},
    {"FindList",
     [] {
         // Case is ignored but the whole name must match, so "Road" finds nothing and gives 0.
         return seq({number(value_query_69("road TRIP")), number(value_query_69("Road"))});
     },
     "2 / 0"},
    {"FirstOfCurrentList",
     [] {
         command_50(2, 3);
         const int result = command_71();
         command_56();
         return seq({number(result), where()});
     },
     "1 / 1 2 1 0"},
    {"CueNamedList",
     [] {
         return seq({number(command_72("jingles")), where(), number(command_72("x"))});
     },
     "1 / 0 3 1 0 / 0"},
    {"ModeAndRandomByValue",
     [] {
         return seq({number(command_73(3)), number(command_73(4)), number(command_74(2)),
                     number(command_74(3))});
     },
     "1 / 0 / 1 / 0"},
    {"Reset",
     [] {
         // Volume and track are both moved away from their start values first, so that the return
         // to 50 and to -1 for list and track comes from the reset.
         command_51(10);
         play(1, 1, 0);
         return seq({number(command_75()), where(), number(value_query_52())});
     },
     "1 / 0 -1 -1 0 / 50"},
    {"FindTitle",
     [] {
         // The last argument is where the search begins: from 3 on, the match at track 2 is
         // already passed and the search does not wrap. A miss is -1 here, not 0 as in
         // FindArtistAndTitle.
         return seq({number(value_query_76(1, "blue saucer", 0)),
                     number(value_query_76(1, "blue saucer", 3))});
     },
     "2 / -1"},
    {"PlayTrackOfCurrentList",
     [] {
         command_50(1, 1);
         const int result = command_77(3);
         command_56();
         return seq({number(result), where()});
     },
     "1 / 1 1 3 0"},
    {"FindArtistAndTitle",
     [] {
         return seq({number(value_query_78(2, "Dust Orchard", "Cruise Control")),
                     number(value_query_78(2, "The Overpass", "Cruise Control"))});
     },
     "3 / 0"},
    {"FindInNamedList",
     [] {
         return seq({number(value_query_79("Jingles", "Top of the Hour")),
                     number(value_query_79("Road Trip", "Top of the Hour"))});
     },
     "3 / 0"},
    {"Eject",
     [] {
         play(1, 1, 0);
         return seq({number(command_81()), where()});
     },
     "1 / 0 -1 -1 0"},
    {"RandomTrack",
     [] {
         // Only the status result is kept, since the chosen track is random. The cut leaves "1 ",
         // hence the blank at the end of the expected text.
         return seq({number(command_82()), where().substr(0, 2)});
     },
     "1 / 1 "},
    {"ForwardBy",
     [] {
         hold(1, 1, 0);
         return seq({number(command_84(50)), where()});
     },
     "1 / 1 1 1 50"},
    {"PairQuery",
     [] {
         // Both arguments are read and then overwritten: 2 and 3, the last track of list 2, become
         // 3 and 1, the first track of the next list. For an unknown pair the result and both
         // numbers become 0.
         int32_t first = 2, second = 3;
         const int result = pair_query_48(&first, &second);
         int32_t bad_list = 9, bad_track = 1;
         const int unknown = pair_query_48(&bad_list, &bad_track);
         return seq({number(result), number(first), number(second), number(unknown),
                     number(bad_list), number(bad_track)});
     },
     "1 / 3 / 1 / 0 / 0 / 0"},
    {"Request17BeforeAndAfter80",
     [] {
         return seq({number(command_17(30)), number(value_query_52()), number(command_80()),
                     number(command_17(35)), number(value_query_52())});
     },
     "1 / 30 / 1 / 1 / 35"},
    {"ThirdQuery",
     [] {
         return seq({number(third_query_18(3, 0, "o")), number(third_query_18(9, 0, "o"))});
     },
     "2 / 0"},
    {"DisplayLinesFromTheThirdChannel",
     [] {
         third_command_83(0);
         third_post_19("line one");
         third_post_57("line two");
         third_command_83(0);  // answered after the posts, so they have been taken
         return seq({shown(text_query_54(0, 0)), shown(text_query_55(0, 0))});
     },
     "\"line one\" / \"line two\""},
};

// SimClientTest already brings googletest's Test base, so the row comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class FurtherRequests : public SimClientTest, public ::testing::WithParamInterface<CallCase> {};

TEST_P(FurtherRequests, Answer) { EXPECT_EQ(GetParam().calls(), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(, FurtherRequests, ::testing::ValuesIn(kFurther),
                         [](const auto& row) { return std::string(row.param.name); });

using SideChannels = SimClientTest;

// Status reports from the notification channel until one satisfies `wanted`
// (a periodic report may come first); false when none does.
struct Report {
    int state = -2;
    int32_t list = 0, track = 0, position = 0;
    char path[DAEMON_TEXT_SIZE] = "";
};

bool read_reports_until(Report& report, const std::function<bool(const Report&)>& wanted) {
    for (int i = 0; i < 20; ++i) {
        // Waiting first keeps the read from hanging on a report that does not come, and the limit
        // of 20 ends the loop when reports keep arriving but none fits. After a false, the report
        // holds the last one read.
        if (!readable_soon(notification_channel_fd())) return false;
        report.state =
            notification_read_status(&report.list, &report.track, &report.position, report.path);
        if (wanted(report)) return true;
    }
    return false;
}

TEST_F(SideChannels, NotificationChannelReportsChanges) {
    close_all_channels();
    ASSERT_EQ(client_open(CLIENT_OPEN_NOTIFICATION | CLIENT_OPEN_NOTIFICATION_EXTRA), 1);
    Report report;
    ASSERT_EQ(play(1, 2, 7), 1);
    ASSERT_TRUE(read_reports_until(report, [](const Report& r) { return r.track == 2; }));
    EXPECT_EQ(report.state, 1);
    EXPECT_EQ(report.list, 1);
    // The track keeps running, so the position is at least the 7 it began at, not exactly 7.
    EXPECT_GE(report.position, 7);

    ASSERT_EQ(play_file("/music/Jingles/01 Good Morning.mp3", 1), 1);
    // A file outside the lists is reported with list -1, which a late report of the track before,
    // in list 1, cannot satisfy.
    ASSERT_TRUE(read_reports_until(report, [](const Report& r) { return r.list == -1; }));
    EXPECT_EQ(report.state, 1);
    EXPECT_STREQ(report.path, "/music/Jingles/01 Good Morning.mp3");

    ASSERT_EQ(stop(), 1);
    EXPECT_TRUE(read_reports_until(report, [](const Report& r) { return r.state == 0; }))
        << "stopping is reported";
    EXPECT_EQ(notification_off(), 1);
}

TEST_F(SideChannels, ThirdChannelHearsOfTrackChanges) {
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
    EXPECT_EQ(fourth_send(1, "x", 1), 0) << "no fourth channel holds tag 0 yet";
    ASSERT_EQ(fourth_open(7), 1);
    ASSERT_EQ(fourth_send(3, "hello", 5), 1);
    int32_t value = 0, count = 0;
    char block[DAEMON_TEXT_SIZE] = {};
    ASSERT_TRUE(readable_soon(fourth_channel_fd()));
    EXPECT_EQ(fourth_receive(&value, block, &count), 1);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(count, 5);
    // The explicit length of 6 takes in the zero byte after the text. The block was zeroed
    // beforehand, so this shows that nothing else was written right behind the five bytes.
    EXPECT_EQ(std::string(block, 6), std::string("hello\0", 6));
}

}  // namespace

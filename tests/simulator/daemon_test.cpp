// SPDX-License-Identifier: MIT
#include "daemon.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "fake_daemon.h"
#include "temp_dir.h"
#include "test_catalogue.h"

using namespace simulator;
using simulator_test::test_catalogue;
using test_support::describe_difference;
using test_support::make_record;

namespace {

constexpr int32_t kOk = DAEMON_STATUS_OK;

// A reply as the tests write it: make_record's argument order, status last.
DaemonMessage reply(int32_t code, int32_t p0 = 0, int32_t p1 = 0, int32_t p2 = 0, int32_t p3 = 0,
                    const std::string& text = "", int32_t status = kOk) {
    return make_record(code, p0, p1, p2, p3, text, status);
}
// Expects the parameters to be zero and the text empty, so a refusal that carries part of an
// answer fails. A row whose refusal does carry a value, such as TrackCountOfUnknownList with its
// -1, has to use reply() with an explicit status.
DaemonMessage refused(int32_t code, int32_t status) { return reply(code, 0, 0, 0, 0, "", status); }

// `p2` carries the list number for requests that search within a list, such as 78; the other
// callers leave it 0.
DaemonMessage text_request(int32_t code, const std::string& text, int32_t p2 = 0) {
    return make_record(code, 0, 0, p2, 0, text);
}

// GoogleTest builds a new fixture for each test and each table row, so every one starts with a
// stopped daemon, the starting volume and no display text.
class DaemonTest : public ::testing::Test {
  protected:
    // A negative `on` selects the fixture's own session; tests with several connections pass the
    // id from open_session().
    Reply ask(const DaemonMessage& request, int on = -1) {
        return daemon.handle(on < 0 ? session : on, request);
    }
    void ask_all(const std::vector<DaemonMessage>& requests) {
        for (const DaemonMessage& request : requests) ask(request);
    }

    // Members are initialised in the order declared: the daemon is constructed with the clock, and
    // the session is opened on the daemon. Reordering them would use an object before it exists.
    // The daemon sees later advances of this same clock.
    ManualClock clock;
    Daemon daemon{test_catalogue(), clock, 5};
    int session = daemon.open_session();
};

::testing::AssertionResult same(const std::optional<DaemonMessage>& expected, const Reply& actual) {
    // Both sides empty counts as a match; this is how rows for unanswered requests, such as
    // Post19HasNoReply, pass. The next two checks must come before the comparison, which
    // dereferences both optionals.
    if (!expected && !actual) return ::testing::AssertionSuccess();
    if (!expected) return ::testing::AssertionFailure() << "a reply came where none belongs";
    if (!actual) return ::testing::AssertionFailure() << "no reply";
    // An empty difference means the records are equal. Otherwise its text becomes the failure
    // message, so EXPECT_TRUE(same(...)) says what differs rather than just "false".
    const std::string difference = describe_difference(*expected, *actual);
    if (difference.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << difference;
}

// One request after some set-up requests (their replies unread) and some time.
struct RequestCase {
    // Becomes part of the GoogleTest name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    // Sent in order at clock time zero, before the advance below. A refusal here goes unnoticed
    // except through its effect on the final reply.
    std::vector<DaemonMessage> setup;
    // Time that passes between the last set-up request and the tested one, so it counts as playing
    // time if the set-up started a track.
    int64_t advance_ms;
    DaemonMessage request;
    std::optional<DaemonMessage> expected;  // empty: no reply
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name on failure; without
// it the struct would be dumped as raw bytes.
void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.name; }

// Used both as the tested request and, through status(), as the way to observe the effect of
// requests whose own reply says little, such as next or pause.
const DaemonMessage kStatus = make_record(REQ_GET_STATUS);
// The level comes back in param0, as in reply(52, 50) at the start.
const DaemonMessage kVolume = make_record(REQ_VALUE_QUERY_52);
// List, track and position go into param1 to param3, the same places where status() expects them
// back; param0 stays 0.
DaemonMessage play(int32_t list, int32_t track, int32_t position) {
    return make_record(REQ_PLAY, 0, list, track, position);
}
// Chooses a track without playing it: after cue(1, 3) the status is state 2, list 1, track 3,
// position 0. Rows use it to set the current list and track for requests that name neither.
DaemonMessage cue(int32_t list, int32_t track) {
    return make_record(REQ_COMMAND_50, 0, list, track);
}
// As the rows show, `state` is 1 while playing, 2 while stopped and 3 while paused. A file played
// by path has list 0 and track 0, so its path alone identifies it.
DaemonMessage status(int32_t state, int32_t list, int32_t track, int32_t position,
                     const std::string& path) {
    return reply(REQ_GET_STATUS, state, list, track, position, path);
}
// These strings and the records above are built at run time and must stay above kRequests. Objects
// at file scope are initialised in the order of their definition, so a table placed earlier would
// copy strings that are not constructed yet.
const std::string kOne = "/m/Alpha/01 One.mp3";
const std::string kTwo = "/m/Alpha/02 Two.mp3";
const std::string kThree = "/m/Alpha/03 Three.mp3";

// Lists and tracks count from 1. The expected values rest on the test catalogue: list 1 has tracks
// of 10, 20 and 65 seconds, list 2 of 5 and 7, list 3 a single track. A start equal to the length
// is already past the end: play(1, 1, 10) is refused. Positions are whole seconds: 5 plus 2500 ms
// gives 7. RestartsWhatPlaysNow starts track 1 at 8, so after 3000 ms track 2 is playing and is
// the one restarted. In the NUL-separated texts, the explicit lengths 11 and 10 keep what follows
// the zero byte.
const RequestCase kRequests[] = {
    // What the serial commands ask.
    {"ListCount", {}, 0, make_record(1), reply(1, 0, 3)},
    {"TrackCount", {}, 0, make_record(2, 0, 1), reply(2, 0, 0, 3)},
    {"TrackCountOfUnknownList", {}, 0, make_record(2, 0, 4), reply(2, 0, 0, -1, 0, "", 101)},
    {"ListName", {}, 0, make_record(3, 0, 2), reply(3, 0, 0, 0, 0, "Beta")},
    {"ListNameUnknown", {}, 0, make_record(3, 0, 0), refused(3, 101)},
    {"FilePath", {}, 0, make_record(5, 0, 1, 2), reply(5, 0, 0, 0, 0, kTwo)},
    {"Title", {}, 0, make_record(6, 0, 1, 2), reply(6, 0, 0, 0, 0, "Two")},
    {"Artist", {}, 0, make_record(7, 0, 1, 2), reply(7, 0, 0, 0, 0, "Bob")},
    {"Album", {}, 0, make_record(14, 0, 1, 3), reply(14, 0, 0, 0, 0, "Second")},
    {"Duration", {}, 0, make_record(16, 0, 1, 3), reply(16, 0, 0, 0, 65)},
    {"TitleOfUnknownTrack", {}, 0, make_record(6, 0, 1, 4), refused(6, 101)},
    {"PathOfUnknownTrack", {}, 0, make_record(5, 0, 2, 3), refused(5, 101)},
    {"DurationOfUnknownTrack", {}, 0, make_record(16, 0, 3, 2), refused(16, 101)},
    {"StatusAtStart", {}, 0, kStatus, status(2, 0, 0, 0, "")},
    {"Play", {}, 0, play(1, 2, 5), reply(9, 0, 1, 2)},
    {"PlayUnknownTrack", {}, 0, play(2, 3, 0), refused(9, 101)},
    {"PlayPastTheEnd", {}, 0, play(1, 1, 10), refused(9, 102)},
    {"StatusWhilePlaying", {play(1, 2, 5)}, 2500, kStatus, status(1, 1, 2, 7, kTwo)},
    {"StatusAfterTrackEnd", {play(1, 1, 8)}, 2000, kStatus, status(1, 1, 2, 0, kTwo)},
    {"Stop", {play(1, 2, 5)}, 0, make_record(10), reply(10)},
    {"StatusAfterStop", {play(1, 2, 5), make_record(10)}, 0, kStatus, status(2, 1, 2, 0, kTwo)},
    {"PlayCatalogueFile", {}, 0, make_record(11, 0, 0, 0, 3, kThree), reply(11)},
    {"StatusOfFile",
     {make_record(11, 0, 0, 0, 3, kThree)},
     1000,
     kStatus,
     status(1, 0, 0, 4, kThree)},
    {"PlayMissingFile", {}, 0, make_record(11, 0, 0, 0, 0, "/no/such/file.mp3"), refused(11, 101)},
    {"PlayFilePastItsEnd", {}, 0, make_record(11, 0, 0, 0, 65, kThree), refused(11, 102)},
    {"RandomInList", {}, 0, make_record(23), reply(23)},
    {"RandomAll", {}, 0, make_record(24), reply(24)},
    {"RandomOff", {}, 0, make_record(25), reply(25)},
    {"Revision", {}, 0, make_record(35), reply(35, 0, 0, 0, 0, "zuzov-sim 1.0 (simulated player)")},
    {"Mode0", {}, 0, make_record(44), reply(44)},
    {"Mode1", {}, 0, make_record(45), reply(45)},
    {"Mode2", {}, 0, make_record(46), reply(46)},
    {"Mode3", {}, 0, make_record(47), reply(47)},
    {"Mode0StopsAtListEnd",
     {make_record(44), play(2, 2, 6)},
     1000,
     kStatus,
     status(2, 2, 2, 0, "/m/Beta/02 Five.mp3")},
    {"Mode1RepeatsList",
     {make_record(45), play(2, 2, 6)},
     1000,
     kStatus,
     status(1, 2, 1, 0, "/m/Beta/01 Four.mp3")},
    {"Mode2RepeatsTrack",
     {make_record(46), play(1, 1, 9)},
     1000,
     kStatus,
     status(1, 1, 1, 0, kOne)},
    {"Mode3StopsAfterTrack",
     {make_record(47), play(1, 1, 9)},
     1000,
     kStatus,
     status(2, 1, 1, 0, kOne)},
    {"VolumeAtStart", {}, 0, kVolume, reply(52, 50)},

    // Channels.
    {"Registration", {}, 0, make_record(32, 4321), reply(32)},
    {"ReportsOn", {}, 0, make_record(12, 1), reply(12)},
    {"ReportsExtra", {}, 0, make_record(70, 1), reply(70)},
    {"Post19HasNoReply", {}, 0, text_request(19, "hello"), std::nullopt},
    {"Post57HasNoReply", {}, 0, text_request(57, "there"), std::nullopt},
    {"Posted19ReadBack",
     {text_request(19, "hello")},
     0,
     make_record(54),
     reply(54, 0, 0, 0, 0, "hello")},
    {"Posted57ReadBack",
     {text_request(57, "there")},
     0,
     make_record(55),
     reply(55, 0, 0, 0, 0, "there")},
    {"CountTitlesInList", {}, 0, make_record(18, 0, 1, 0, 0, "o"), reply(18, 0, 2)},
    {"CountTitlesEverywhere", {}, 0, make_record(18, 0, 0, 0, 0, "F"), reply(18, 0, 2)},
    {"CountTitlesUnknownList", {}, 0, make_record(18, 0, 7, 0, 0, "o"), refused(18, 101)},
    {"TrackEventsOn", {}, 0, make_record(83, 0, 0, 1), reply(83)},
    {"TrackEventsBadValue", {}, 0, make_record(83, 0, 0, 2), refused(83, 102)},
    {"FourthOpen", {}, 0, make_record(33, 9), reply(33)},
    {"BlockWithoutReceiver", {}, 0, make_record(34, 1, 0, 3, 0, "abc", 9), refused(34, 101)},
    {"BlockToReceiver", {make_record(33, 9)}, 0, make_record(34, 1, 0, 3, 0, "abc", 9), reply(34)},
    {"VolumeBy17", {}, 0, make_record(17, 0, 0, 0, 30), reply(17)},
    {"VolumeBy17OutOfRange", {}, 0, make_record(17, 0, 0, 0, 130), refused(17, 102)},
    {"NoReplyTo17After80", {make_record(80)}, 0, make_record(17, 0, 0, 0, 30), std::nullopt},
    {"Volume17AppliedWithoutReply",
     {make_record(80), make_record(17, 0, 0, 0, 30)},
     0,
     kVolume,
     reply(52, 30)},
    {"PairFollowing", {}, 0, make_record(48, 0, 1, 2), reply(48, 0, 1, 3)},
    {"PairIntoNextList", {}, 0, make_record(48, 0, 1, 3), reply(48, 0, 2, 1)},
    {"PairWrapsToFirstList", {}, 0, make_record(48, 0, 3, 1), reply(48, 0, 1, 1)},
    {"PairUnknown", {}, 0, make_record(48, 0, 3, 2), refused(48, 101)},

    // Further requests.
    {"ArtistAndTitle", {}, 0, make_record(4, 0, 2, 1), reply(4, 0, 0, 0, 0, "Cid - Four")},
    {"PauseToggleWhileStopped", {}, 0, make_record(13), refused(13, 102)},
    {"PauseToggle", {play(1, 3, 4), make_record(13)}, 3000, kStatus, status(3, 1, 3, 4, kThree)},
    {"DurationText", {}, 0, make_record(15, 0, 1, 3), reply(15, 0, 0, 0, 0, "1:05")},
    {"DurationTextShort", {}, 0, make_record(15, 0, 2, 2), reply(15, 0, 0, 0, 0, "0:07")},
    {"Next", {play(1, 1, 3), make_record(26)}, 0, kStatus, status(1, 1, 2, 0, kTwo)},
    {"Previous", {play(1, 1, 3), make_record(27)}, 0, kStatus, status(1, 1, 3, 0, kThree)},
    {"NextWithNothingChosen", {}, 0, make_record(26), refused(26, 102)},
    {"Restart", {play(1, 3, 30), make_record(28)}, 0, kStatus, status(1, 1, 3, 0, kThree)},
    {"RestartsWhatPlaysNow", {play(1, 1, 8)}, 3000, make_record(28), reply(28, 0, 1, 2)},
    {"RestartWithNothingChosen", {}, 0, make_record(28), refused(28, 101)},
    {"SecondsLeft", {play(1, 2, 5)}, 3000, make_record(31), reply(31, 12)},
    {"SecondsLeftWhileStopped", {}, 0, make_record(31), reply(31, 0)},
    {"VolumeUp", {make_record(42)}, 0, kVolume, reply(52, 55)},
    {"VolumeDown", {make_record(43), make_record(43)}, 0, kVolume, reply(52, 40)},
    {"VolumeBackToDefault", {make_record(51, 0, 80), make_record(49)}, 0, kVolume, reply(52, 50)},
    {"Cue", {cue(1, 3)}, 0, kStatus, status(2, 1, 3, 0, kThree)},
    {"CueUnknown", {}, 0, cue(4, 1), refused(50, 101)},
    {"SetVolume", {make_record(51, 0, 80)}, 0, kVolume, reply(52, 80)},
    {"SetVolumeOutOfRange", {}, 0, make_record(51, 0, 101), refused(51, 102)},
    {"BackTenSeconds", {play(1, 3, 30), make_record(53)}, 0, kStatus, status(1, 1, 3, 20, kThree)},
    {"PauseWhilePlaying", {play(1, 2, 1), make_record(56)}, 0, kStatus, status(3, 1, 2, 1, kTwo)},
    {"PauseWhileStopped", {}, 0, make_record(56), refused(56, 102)},
    {"PauseWhilePaused", {play(1, 2, 1), make_record(56)}, 0, make_record(56), refused(56, 102)},
    {"Resume",
     {play(1, 2, 1), make_record(56), make_record(58)},
     2000,
     kStatus,
     status(1, 1, 2, 3, kTwo)},
    {"ResumeWhilePlaying", {play(1, 2, 1)}, 0, make_record(58), refused(58, 102)},
    {"TracksInCatalogue", {}, 0, make_record(59), reply(59, 0, 6)},
    {"Seek", {play(1, 3, 0), make_record(60, 0, 0, 40)}, 0, kStatus, status(1, 1, 3, 40, kThree)},
    {"SeekOutside", {play(1, 3, 0)}, 0, make_record(60, 0, 0, 65), refused(60, 102)},
    {"CurrentPath", {cue(1, 2)}, 0, make_record(61), reply(61, 0, 0, 0, 0, kTwo)},
    {"CurrentListArtist", {cue(1, 2)}, 0, make_record(62, 0, 0, 3), reply(62, 0, 0, 0, 0, "Ann")},
    {"CurrentTitle", {cue(2, 2)}, 0, make_record(63), reply(63, 0, 0, 0, 0, "Five")},
    {"CurrentAlbum", {cue(2, 2)}, 0, make_record(64, 0, 0, 1), reply(64, 0, 0, 0, 0, "Third")},
    {"CurrentGenre", {cue(1, 1)}, 0, make_record(66), reply(66, 0, 0, 0, 0, "Pop")},
    {"CurrentGenreUnknown", {cue(1, 3)}, 0, make_record(66), refused(66, 101)},
    {"CurrentTextWithNothingChosen", {}, 0, make_record(63), refused(63, 101)},
    {"TableOfContents", {}, 0, make_record(65, 0, 0, 1), reply(65, 0, 0, 0, 0, "10 20 65")},
    {"TableOfContentsCurrent", {cue(2, 1)}, 0, make_record(65), reply(65, 0, 0, 0, 0, "5 7")},
    {"TableOfContentsUnknown", {}, 0, make_record(65, 0, 0, 5), refused(65, 101)},
    {"TracksOfList", {}, 0, make_record(67, 0, 0, 2), reply(67, 0, 0, 2)},
    {"TracksOfUnknownList", {}, 0, make_record(67, 0, 0, 4), refused(67, 101)},
    {"PlayInCurrentList",
     {cue(1, 1), make_record(68, 0, 0, 2, 4)},
     0,
     kStatus,
     status(1, 1, 2, 4, kTwo)},
    {"PlayInCurrentListReply", {cue(1, 1)}, 0, make_record(68, 0, 0, 2, 4), reply(68, 0, 1, 2)},
    {"PlayInCurrentListUnknownTrack", {cue(1, 1)}, 0, make_record(68, 0, 0, 4), refused(68, 101)},
    {"PlayInCurrentListPastTheEnd", {cue(1, 1)}, 0, make_record(68, 0, 0, 2, 20), refused(68, 102)},
    {"FindList", {}, 0, text_request(69, "bETA"), reply(69, 0, 0, 2)},
    {"FindListMissing", {}, 0, text_request(69, "Delta"), refused(69, 101)},
    {"FirstOfCurrentList", {cue(1, 3), make_record(71)}, 0, kStatus, status(1, 1, 1, 0, kOne)},
    {"CueNamedList",
     {text_request(72, "gamma")},
     0,
     kStatus,
     status(2, 3, 1, 0, "/m/Gamma/01 Six.mp3")},
    {"CueUnknownNamedList", {}, 0, text_request(72, "delta"), refused(72, 101)},
    {"ModeByValue",
     {make_record(73, 0, 0, 2), play(1, 1, 9)},
     1000,
     kStatus,
     status(1, 1, 1, 0, kOne)},
    {"ModeByValueOutOfRange", {}, 0, make_record(73, 0, 0, 4), refused(73, 102)},
    {"RandomByValue", {}, 0, make_record(74, 0, 0, 2), reply(74)},
    {"RandomByValueOutOfRange", {}, 0, make_record(74, 0, 0, 3), refused(74, 102)},
    {"ResetVolume", {make_record(51, 0, 80), make_record(75)}, 0, kVolume, reply(52, 50)},
    {"ResetStops", {play(1, 1, 0), make_record(75)}, 0, kStatus, status(2, 0, 0, 0, "")},
    {"ResetClearsDisplay",
     {text_request(19, "hi"), make_record(75)},
     0,
     make_record(54),
     reply(54)},
    {"FindTitle", {}, 0, make_record(76, 0, 0, 1, 0, "two"), reply(76, 0, 0, 2)},
    {"FindTitleFromLaterTrack", {}, 0, make_record(76, 3, 0, 1, 0, "two"), refused(76, 101)},
    {"FindTitleUnknownList", {}, 0, make_record(76, 0, 0, 9, 0, "two"), refused(76, 101)},
    {"PlayTrackOfCurrentListWithNothingChosen", {}, 0, make_record(77, 0, 0, 1), refused(77, 101)},
    {"PlayTrackOfCurrentList",
     {cue(2, 1), make_record(77, 0, 0, 2)},
     0,
     kStatus,
     status(1, 2, 2, 0, "/m/Beta/02 Five.mp3")},
    {"FindArtistTitle", {}, 0, text_request(78, "ann:three", 1), reply(78, 0, 0, 3)},
    {"FindArtistTitleWrongArtist", {}, 0, text_request(78, "bob:three", 1), refused(78, 101)},
    {"FindArtistTitleWithoutColon", {}, 0, text_request(78, "three", 1), refused(78, 101)},
    {"FindInNamedList",
     {},
     0,
     text_request(79, std::string("alpha\0Three", 11)),
     reply(79, 0, 0, 3)},
    {"FindInNamedListMissing",
     {},
     0,
     text_request(79, std::string("beta\0Three", 10)),
     refused(79, 101)},
    {"Eject", {play(1, 1, 0), make_record(81)}, 0, kStatus, status(2, 0, 0, 0, "")},
    {"ForwardBy",
     {play(1, 3, 0), make_record(84, 0, 0, 25)},
     0,
     kStatus,
     status(1, 1, 3, 25, kThree)},
    {"ListDuration", {}, 0, make_record(85, 0, 0, 1), reply(85, 0, 0, 95)},
    {"ListDurationUnknown", {}, 0, make_record(85, 0, 0, 0), refused(85, 101)},
    {"UnknownCode", {}, 0, make_record(99), refused(99, 103)},
    {"NegativeCode", {}, 0, make_record(-3), refused(-3, 103)},
    {"CodeBeyondTable", {}, 0, make_record(4000), refused(4000, 103)},
    {"CodeZero", {}, 0, make_record(0), refused(0, 103)},
};

// Joins the daemon fixture to the table, so a row cannot see playback, volume or posted text left
// by another row.
class Requests : public DaemonTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(Requests, Reply) {
    // The clock moves only after the set-up, and the daemon has to catch up by itself when the
    // next request arrives: nothing is called in between to tell it that time passed.
    ask_all(GetParam().setup);
    clock.advance_ms(GetParam().advance_ms);
    EXPECT_TRUE(same(GetParam().expected, ask(GetParam().request)));
}

// The empty prefix keeps the names short, as in Requests.Reply/ListCount, and the lambda replaces
// the row index with the row's name, so one case can be filtered by name and keeps it when rows
// are inserted.
INSTANTIATE_TEST_SUITE_P(, Requests, ::testing::ValuesIn(kRequests),
                         [](const auto& row) { return std::string(row.param.name); });

// The choice is random, so no exact status can be expected. The reply does not name the track; the
// test reads it from the status, then requires state 1 and a list and track pair that the
// catalogue knows.
TEST_F(DaemonTest, RandomTrackPlaysSomeTrack) {
    ASSERT_TRUE(same(reply(82), ask(make_record(82))));
    const Reply state = ask(kStatus);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->param0, 1);
    EXPECT_TRUE(test_catalogue().track(state->param1, state->param2)) << "a track of the catalogue";
}

TEST_F(DaemonTest, LongTextsAreCutTo511Bytes) {
    const std::string long_name(600, 'x');
    ask(text_request(19, long_name));
    // The text is read back as a C string, which ends at the first zero byte. Equality therefore
    // needs exactly 511 characters followed by a terminator, out of the 600 put in.
    const Reply shown = ask(make_record(54));
    ASSERT_TRUE(shown);
    EXPECT_EQ(std::string(shown->text), std::string(511, 'x'));
}

TEST_F(DaemonTest, PlaysAnyExistingFileForAsLongAsItsSizeLasts) {
    const test_support::TempDir dir;
    // The length in seconds follows from the size at 16000 bytes per second: 480000 bytes last 30
    // s. A start at 30 is therefore refused, while a start at 12 plus 2000 ms of playing gives 14.
    const std::string file = dir.write("song.mp3", std::string(16000 * 30, 'x'));  // 30 s
    EXPECT_TRUE(same(refused(11, 102), ask(make_record(11, 0, 0, 0, 30, file))));
    ASSERT_TRUE(same(reply(11), ask(make_record(11, 0, 0, 0, 12, file))));
    clock.advance_ms(2000);
    EXPECT_TRUE(same(status(1, 0, 0, 14, file), ask(kStatus)));
}

// Posts on one session and reads on another. The table rows post and read on the same session, so
// they would also pass if each connection kept its own lines.
TEST_F(DaemonTest, DisplayLinesAreSharedByAllConnections) {
    const int third = daemon.open_session();
    ask(text_request(19, "line one"), third);
    ask(text_request(57, "line two"), third);
    EXPECT_TRUE(same(reply(54, 0, 0, 0, 0, "line one"), ask(make_record(54))));
    EXPECT_TRUE(same(reply(55, 0, 0, 0, 0, "line two"), ask(make_record(55))));
}

TEST(ListDuration, IsKeptWithinTheReplyField) {
    ManualClock clock;
    // Two such tracks add up to 4294967294 seconds, which does not fit the 32-bit field; the reply
    // must stop at 2147483647 rather than wrap to a negative number. The test builds its own
    // daemon because the fixture's catalogue is fixed.
    const Track longest{"a", "b", "c", "", "/m/a.mp3", INT32_MAX};
    Daemon daemon(Catalogue({{"Long", {longest, longest}}}), clock, 1);
    const int session = daemon.open_session();
    EXPECT_TRUE(same(reply(85, 0, 0, INT32_MAX), daemon.handle(session, make_record(85, 0, 0, 1))));
}

// Request 17 goes unanswered once the client has sent 80: the client is known
// by its registration value, which a reopened control channel shares.
struct QuietCase {
    const char* name;
    int32_t first_client, second_client;  // registration values, 0: none
    bool answered;                        // whether the second connection's 17 is answered
};

// Both connections are open and registered before 80 is sent, so the silence must also reach a
// connection that already exists, not just later ones.
class Quiet17 : public DaemonTest, public ::testing::WithParamInterface<QuietCase> {};

TEST_P(Quiet17, FollowsTheClient) {
    const int first = daemon.open_session();
    const int second = daemon.open_session();
    // A value of 0 means that no registration is sent. The "Unregistered" row then checks that two
    // nameless connections are not taken for the same client: 80 on the first leaves the second
    // answered.
    if (GetParam().first_client) ask(make_record(32, GetParam().first_client), first);
    if (GetParam().second_client) ask(make_record(32, GetParam().second_client), second);
    ASSERT_TRUE(same(reply(80), ask(make_record(80), first)));
    // Holds in all the rows, registered or not: the connection that sent 80 gets no reply to 17.
    EXPECT_FALSE(ask(make_record(17, 0, 0, 0, 20), first)) << "the client that sent 80";
    // Only the presence of a reply is compared. With 5000 and 5000 the second connection is silent
    // too; with 5000 and 6000 it still gets its answer.
    EXPECT_EQ(ask(make_record(17, 0, 0, 0, 20), second).has_value(), GetParam().answered);
}

INSTANTIATE_TEST_SUITE_P(, Quiet17,
                         ::testing::Values(QuietCase{"SameClientReconnected", 5000, 5000, false},
                                           QuietCase{"OtherClient", 5000, 6000, true},
                                           QuietCase{"Unregistered", 0, 0, true},
                                           QuietCase{"UnregisteredThenOther", 0, 5000, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// A client that sent 80 is remembered across its reconnections while it lives,
// and forgotten once it has gone.
struct ReconnectCase {
    const char* name;
    // The daemon can work back from this value to a process and find out whether it still runs,
    // which is what separates the two rows.
    int32_t client;  // registration value: the client's process id plus 1000
    bool answered;   // whether 17 is answered on the new connection
};

void PrintTo(const ReconnectCase& c, std::ostream* out) { *out << c.name; }

// No process has an id this high.
constexpr int32_t kGoneClient = INT32_MAX;

// Unlike Quiet17, the connection that sent 80 is closed before the new one registers, so no open
// connection holds the silence and only the client's process can keep it alive.
class Quiet17Reconnected : public DaemonTest,
                           public ::testing::WithParamInterface<ReconnectCase> {};

TEST_P(Quiet17Reconnected, AsLongAsTheClientLives) {
    const int first = daemon.open_session();
    ask(make_record(32, GetParam().client), first);
    ASSERT_TRUE(same(reply(80), ask(make_record(80), first)));
    // Registering again gives the same connection a new name, and the second 80 silences that name
    // as well. Closing the connection then has two remembered names to settle, not just the last
    // one.
    ask(make_record(32, kGoneClient - 1), first);  // a second name, silenced too
    ask(make_record(80), first);
    daemon.close_session(first);
    const int second = daemon.open_session();
    // The silence has to come from the registration value, since this connection has not sent 80
    // itself.
    ask(make_record(32, GetParam().client), second);
    EXPECT_EQ(ask(make_record(17, 0, 0, 0, 20), second).has_value(), GetParam().answered);
    // This name belongs to no process, so it must be answered in both rows. In the "Living" row
    // the same connection was silent a moment ago, which shows that the silence follows the
    // current name and not the connection.
    ask(make_record(32, kGoneClient - 1), second);
    EXPECT_TRUE(ask(make_record(17, 0, 0, 0, 20), second)) << "the second name is forgotten too";
}

// The test's own process serves as the living client: getpid() names a process that surely exists
// for as long as the test runs.
INSTANTIATE_TEST_SUITE_P(, Quiet17Reconnected,
                         ::testing::Values(ReconnectCase{"Living", getpid() + 1000, false},
                                           ReconnectCase{"Gone", kGoneClient, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// A process that does not exist is not forgotten while an open connection still carries its value.
// Closing the first connection leaves the second, so 17 stays silent; once the second is closed
// nothing holds the name, and a third connection with the same value is answered.
TEST_F(DaemonTest, AGoneClientStaysQuietWhileAConnectionIsRegisteredAsIt) {
    const int first = daemon.open_session();
    const int second = daemon.open_session();
    ask(make_record(32, kGoneClient), first);
    ask(make_record(32, kGoneClient), second);
    ask(make_record(80), first);
    daemon.close_session(first);
    EXPECT_FALSE(ask(make_record(17, 0, 0, 0, 20), second));
    daemon.close_session(second);
    const int third = daemon.open_session();
    ask(make_record(32, kGoneClient), third);
    EXPECT_TRUE(ask(make_record(17, 0, 0, 0, 20), third));
}

// Pushed records.
class Pushes : public DaemonTest {
  protected:
    // The codes pushed now, per session.
    std::vector<std::pair<int, DaemonMessage>> take() {
        // Taking the pushes also removes them: a second call at the same clock time returns
        // nothing. Tests call this after a step they don't examine, so that its records are not
        // counted in the next one.
        std::vector<std::pair<int, DaemonMessage>> out;
        for (const Outgoing& push : daemon.take_pushes())
            out.emplace_back(push.session, push.record);
        return out;
    }
    // Opens a separate session for the reports, while requests without a session go through the
    // fixture's own. A push to the returned id therefore shows that changes made by one connection
    // are reported to another.
    int reporter() {
        const int id = daemon.open_session();
        ask(make_record(12, 1), id);
        return id;
    }
};

TEST_F(Pushes, ReportAtEachChangeAndEverySecondWhilePlaying) {
    const int listener = reporter();
    EXPECT_TRUE(take().empty()) << "switching reports on reports nothing by itself";
    ask(play(1, 2, 5));
    auto pushed = take();
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].first, listener);
    EXPECT_EQ(describe_difference(status(1, 1, 2, 5, kTwo), pushed[0].second), "");

    // The change was reported at 0 ms, so the next report is due at 1000 ms. At 999 ms nothing is
    // pushed and 1 ms remains; the last millisecond brings the report with position 6, one more
    // than the start at 5.
    clock.advance_ms(999);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(daemon.ms_until_due(), 1);
    clock.advance_ms(1);
    pushed = take();
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].second.param3, 6);
    EXPECT_TRUE(take().empty()) << "one report per second";

    // Stopping is a change too and is reported at once, with the position back at 0. After it no
    // report is scheduled, and ms_until_due() gives -1 rather than a time.
    ask(make_record(10));
    pushed = take();
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(describe_difference(status(2, 1, 2, 0, kTwo), pushed[0].second), "");
    clock.advance_ms(5000);
    EXPECT_TRUE(take().empty()) << "nothing while stopped";
    EXPECT_EQ(daemon.ms_until_due(), -1);
}

TEST_F(Pushes, PeriodicReportsStartAPeriodAfterSwitchingOn) {
    ask(play(1, 3, 0));
    take();
    // The listener joins 700 ms into the playback, so its first report is due at 1700 ms and not
    // at 1000 ms. The silent check at 1699 ms would catch a period counted from the start of the
    // track.
    clock.advance_ms(700);
    const int late = reporter();
    clock.advance_ms(999);
    EXPECT_TRUE(take().empty());
    clock.advance_ms(1);
    const auto pushed = take();
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].first, late);
}

TEST_F(Pushes, TrackEndIsAChangeReportedAtOnce) {
    reporter();
    // The track lasts 5 seconds, so from position 4 it ends after 1000 ms, just when the periodic
    // report is due as well. The two must merge into one record, which already shows the next
    // track at position 0.
    ask(play(2, 1, 4));
    take();
    EXPECT_EQ(daemon.ms_until_due(), 1000);
    clock.advance_ms(1000);
    const auto pushed = take();
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].second.param2, 2) << "the next track";
    EXPECT_EQ(pushed[0].second.param3, 0);
}

TEST_F(Pushes, OnlyToSessionsThatAskedAndUntilTheyStop) {
    const int first = reporter();
    const int second = reporter();
    ask(play(1, 1, 0));
    EXPECT_EQ(take().size(), 2u);
    // Request 12 with 0 switches the reports off for this session alone, so the stop below reaches
    // just the first. Closing the first then leaves no receiver, although the daemon goes on
    // playing.
    ask(make_record(12, 0), second);
    ask(make_record(10));
    const auto pushed = take();
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].first, first);
    daemon.close_session(first);
    ask(play(1, 1, 0));
    EXPECT_TRUE(take().empty());
}

TEST_F(Pushes, TrackChangesGoToSessionsThatAskedFor83) {
    const int watcher = daemon.open_session();
    // This session did not send request 12, so a single record after the play also shows that
    // track events and status reports are switched on independently.
    ask(make_record(83, 0, 0, 1), watcher);
    ask(play(1, 1, 8));
    auto pushed = take();
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(describe_difference(reply(kTrackChangeEvent, 0, 1, 1), pushed[0].second), "");
    // The seek moves the 10-second track to position 2, leaving 8 seconds. That is why 8000 ms
    // bring exactly the change to track 2; without the seek it would have come after 2000 ms.
    ask(make_record(60, 0, 0, 2));
    EXPECT_TRUE(take().empty()) << "a seek is no track change";
    clock.advance_ms(8000);
    pushed = take();
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].second.param2, 2);
}

TEST_F(Pushes, DataBlocksReachEveryHolderOfTheTag) {
    const int holder = daemon.open_session();
    const int other = daemon.open_session();
    // One connection may hold several tags: opening 9 adds to 5 rather than replacing it, which
    // the later block to tag 5 confirms. The second session holds a different tag and must receive
    // nothing.
    ask(make_record(33, 5), holder);
    ask(make_record(33, 9), holder);
    ask(make_record(33, 6), other);
    // In a request of code 34 the status field carries the receiver's tag, here 9, not a result.
    DaemonMessage block = make_record(34, 77, 0, 600, 0, "", 9);
    // Fills the whole text field, starting with a zero byte and leaving no terminator of its own.
    // A block handled as a C string would arrive empty, so the bytes must be passed on as raw
    // data.
    for (size_t i = 0; i < DAEMON_TEXT_SIZE; ++i) block.text[i] = static_cast<char>(i);
    ASSERT_TRUE(same(reply(34), ask(block)));
    // A waiting push makes the time until due 0, so a caller that sleeps by this value would
    // deliver the block at once.
    EXPECT_EQ(daemon.ms_until_due(), 0);
    const auto pushed = take();
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].first, holder);
    DaemonMessage expected = block;
    // The receiver gets the block as it was sent, except that the tag in the status field is
    // replaced by the normal status.
    expected.status = kOk;
    EXPECT_EQ(describe_difference(expected, pushed[0].second), "");
    ASSERT_TRUE(same(reply(34), ask(make_record(34, 1, 0, 1, 0, "x", 5)))) << "the first tag too";
    daemon.close_session(holder);
    EXPECT_TRUE(same(refused(34, 101), ask(make_record(34, 1, 0, 1, 0, "x", 9))))
        << "the tags go with their connection";
}

}  // namespace

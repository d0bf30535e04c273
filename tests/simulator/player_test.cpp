// SPDX-License-Identifier: MIT
#include "player.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "test_catalogue.h"

using namespace simulator;
using simulator_test::test_catalogue;

namespace {

class PlayerTest : public ::testing::Test {
  protected:
    // Takes milliseconds, while positions and durations are in whole seconds.
    void advance(int64_t ms) { clock.advance_ms(ms); }

    Catalogue catalogue = test_catalogue();
    ManualClock clock;
    // Declared last because it is built from the two members above, which must exist first and
    // outlive it: moving the fixture's clock is what moves the player on.
    Player player{catalogue, clock, 11};
};

struct Seen {
    PlayState state;
    int list, track, position;
};

::testing::AssertionResult shows(Player& player, const Seen& expected) {
    // One snapshot serves both the comparison and the failure text, so the values printed are the
    // ones that were compared.
    const Status s = player.status();
    if (s.state == expected.state && s.list == expected.list && s.track == expected.track &&
        s.position == expected.position) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "state " << static_cast<int>(s.state) << " list " << s.list << " track " << s.track
           << " position " << s.position;
}

TEST_F(PlayerTest, PositionAdvancesOnlyWhilePlaying) {
    EXPECT_TRUE(shows(player, {PlayState::stopped, 0, 0, 0}));
    ASSERT_TRUE(player.play(1, 2, 5));
    advance(3500);
    EXPECT_TRUE(shows(player, {PlayState::playing, 1, 2, 8}));
    ASSERT_TRUE(player.pause());
    advance(4000);
    EXPECT_TRUE(shows(player, {PlayState::paused, 1, 2, 8}));
    ASSERT_TRUE(player.resume());
    // The pause has to keep the fraction of a second: 5 + 3.5 is 8.5, shown as 8, and 1.6 more
    // gives 10.1, shown as 10. Had the pause cut the position to 8, the result would be 9.6 and
    // show 9. Stopping later keeps list and track but sets the position to 0.
    advance(1600);
    EXPECT_TRUE(shows(player, {PlayState::playing, 1, 2, 10}));
    player.stop();
    advance(5000);
    EXPECT_TRUE(shows(player, {PlayState::stopped, 1, 2, 0}));
}

// What happens when the clock runs past the end of what plays.
struct EndCase {
    const char* name;
    RepeatMode mode;
    std::function<bool(Player&)> start;
    int64_t advance_ms;
    Seen expected;
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

auto playing(int list, int track, int position) {
    // The numbers are captured by copy, since the callable runs long after this function has
    // returned.
    return [=](Player& p) { return p.play(list, track, position); };
}

// List 1 has tracks of 10, 20 and 65 seconds, list 2 of 5 and 7. Time left over at an end goes
// into the next track: 12500 ms from the start of the first gives 2.5 seconds into the second,
// shown as 2, and 31000 ms passes two whole tracks and leaves 1. Reaching the end exactly already
// counts as the end, so 2000 ms from second 8 stops and 1999 ms does not.
const EndCase kEnds[] = {
    {"NextTrackFromItsStart",
     RepeatMode::normal,
     playing(1, 1, 0),
     10000,
     {PlayState::playing, 1, 2, 0}},
    {"TimePastTheEndCarriesOver",
     RepeatMode::normal,
     playing(1, 1, 0),
     12500,
     {PlayState::playing, 1, 2, 2}},
    {"SeveralTracksInOneStep",
     RepeatMode::normal,
     playing(1, 1, 0),
     10000 + 20000 + 1000,
     {PlayState::playing, 1, 3, 1}},
    {"StopsAfterTheListsLastTrack",
     RepeatMode::normal,
     playing(1, 3, 60),
     5000,
     {PlayState::stopped, 1, 3, 0}},
    {"RepeatListWraps",
     RepeatMode::repeat_list,
     playing(1, 3, 60),
     6000,
     {PlayState::playing, 1, 1, 1}},
    {"RepeatTrackStartsItAgain",
     RepeatMode::repeat_track,
     playing(2, 2, 6),
     3000,
     {PlayState::playing, 2, 2, 2}},
    {"SingleStopsAtTheEnd",
     RepeatMode::single,
     playing(1, 1, 8),
     2000,
     {PlayState::stopped, 1, 1, 0}},
    {"BeforeTheEndNothingMoves",
     RepeatMode::single,
     playing(1, 1, 8),
     1999,
     {PlayState::playing, 1, 1, 9}},
    {"FileStopsAtItsEnd",
     RepeatMode::normal,
     [](Player& p) { return p.play_file("/tmp/x.mp3", 6, 0); },
     6000,
     {PlayState::stopped, 0, 0, 0}},
    {"FileWithRepeatListStillStops",
     RepeatMode::repeat_list,
     [](Player& p) { return p.play_file("/tmp/x.mp3", 6, 2); },
     4000,
     {PlayState::stopped, 0, 0, 0}},
    {"FileRepeats",
     RepeatMode::repeat_track,
     [](Player& p) { return p.play_file("/tmp/x.mp3", 6, 0); },
     7000,
     {PlayState::playing, 0, 0, 1}},
};

class TrackEnd : public PlayerTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(TrackEnd, FollowsTheMode) {
    player.set_repeat(GetParam().mode);
    ASSERT_TRUE(GetParam().start(player));
    // The clock moves in one jump and nothing else is called before the status is read, so
    // status() itself has to work through every track end that was passed.
    advance(GetParam().advance_ms);
    EXPECT_TRUE(shows(player, GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(, TrackEnd, ::testing::ValuesIn(kEnds),
                         [](const auto& row) { return std::string(row.param.name); });

// Random modes, observed over many track ends.
struct RandomCase {
    const char* name;
    RandomMode mode;
    bool stays_in_list;
};

class RandomPlay : public PlayerTest, public ::testing::WithParamInterface<RandomCase> {};

TEST_P(RandomPlay, ChoosesAnotherTrackEachTime) {
    player.set_random(GetParam().mode);
    ASSERT_TRUE(player.play(1, 1, 0));
    std::set<std::pair<int, int>> seen;
    Status before = player.status();
    for (int i = 0; i < 60; ++i) {
        // Advancing by exactly the time left ends one track and no more, so each turn sees one
        // random choice. A longer step could pass a short track unseen and make the comparison
        // with the one before meaningless.
        advance(player.ms_until_item_end());
        const Status now = player.status();
        ASSERT_EQ(now.state, PlayState::playing);
        EXPECT_FALSE(now.list == before.list && now.track == before.track) << "repeated a track";
        if (GetParam().stays_in_list) {
            EXPECT_EQ(now.list, 1);
        }
        seen.insert({now.list, now.track});
        before = now;
    }
    // List 1 has three tracks and the whole catalogue six.
    const size_t everything = GetParam().stays_in_list ? 3 : 6;
    EXPECT_EQ(seen.size(), everything) << "60 random choices missed some track";
}

INSTANTIATE_TEST_SUITE_P(, RandomPlay,
                         ::testing::Values(RandomCase{"WithinList", RandomMode::within_list, true},
                                           RandomCase{"AllLists", RandomMode::all_lists, false}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(PlayerTest, RandomOffGoesBackToListOrder) {
    player.set_random(RandomMode::all_lists);
    player.set_random(RandomMode::off);
    ASSERT_TRUE(player.play(2, 1, 0));
    advance(5000);
    EXPECT_TRUE(shows(player, {PlayState::playing, 2, 2, 0}));
}

// Requests the player turns down, and what it shows afterwards.
struct RefusalCase {
    const char* name;
    std::function<bool(Player&)> before;
    std::function<bool(Player&)> refused;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

const auto nothing = [](Player&) { return true; };

// A start position must lie below the duration: 10 is refused in a track of 10 seconds, as is 6 in
// a file of 6, and a file of 0 seconds has no valid position at all. Lists and tracks count from
// 1, so 0 is unknown. A file belongs to no list, which leaves previous and play_in_current_list
// nothing to work on.
const RefusalCase kRefusals[] = {
    {"UnknownList", nothing, playing(4, 1, 0)},
    {"ListZero", nothing, playing(0, 1, 0)},
    {"UnknownTrack", nothing, playing(2, 3, 0)},
    {"TrackZero", nothing, playing(2, 0, 0)},
    {"NegativePosition", nothing, playing(1, 1, -1)},
    {"PositionAtTheEnd", nothing, playing(1, 1, 10)},
    {"FilePositionAtTheEnd", nothing, [](Player& p) { return p.play_file("/f", 6, 6); }},
    {"FileWithoutDuration", nothing, [](Player& p) { return p.play_file("/f", 0, 0); }},
    {"CueUnknown", nothing, [](Player& p) { return p.cue(3, 2); }},
    {"PauseWhileStopped", nothing, [](Player& p) { return p.pause(); }},
    {"ResumeWhilePlaying", playing(1, 1, 0), [](Player& p) { return p.resume(); }},
    {"SeekWhileStopped", nothing, [](Player& p) { return p.seek(1); }},
    {"SeekPastTheEnd", playing(1, 1, 0), [](Player& p) { return p.seek(10); }},
    {"SeekByWhileStopped", nothing, [](Player& p) { return p.seek_by(5); }},
    {"NextWithNothingChosen", nothing, [](Player& p) { return p.next(); }},
    {"PreviousOfAFile", [](Player& p) { return p.play_file("/f", 6, 0); },
     [](Player& p) { return p.previous(); }},
    {"CurrentListOfAFile", [](Player& p) { return p.play_file("/f", 6, 0); },
     [](Player& p) { return p.play_in_current_list(1, 0); }},
    {"VolumeAbove100", nothing, [](Player& p) { return p.set_volume(101); }},
    {"VolumeBelow0", nothing, [](Player& p) { return p.set_volume(-1); }},
};

class Refusal : public PlayerTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, ChangesNothing) {
    ASSERT_TRUE(GetParam().before(player));
    const Status before = player.status();
    // Read after the preparing step, since starting a track or file raises the counter itself. No
    // row prepares a volume, so the default is what must remain at the end.
    const uint64_t changes = player.changes();
    EXPECT_FALSE(GetParam().refused(player));
    const Status after = player.status();
    EXPECT_EQ(player.changes(), changes);
    EXPECT_EQ(after.state, before.state);
    EXPECT_EQ(after.list, before.list);
    EXPECT_EQ(after.track, before.track);
    EXPECT_EQ(player.volume(), Player::kDefaultVolume);
}

INSTANTIATE_TEST_SUITE_P(, Refusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& row) { return std::string(row.param.name); });

// Moving about within and between tracks.
struct MoveCase {
    const char* name;
    std::function<bool(Player&)> start;
    std::function<bool(Player&)> move;
    Seen expected;
};

void PrintTo(const MoveCase& c, std::ostream* out) { *out << c.name; }

// Moves by request differ from a track running out: next wraps within the list even in normal
// mode, and seek_by past the end drops the excess. From second 4 of a 10-second track, 20 more
// would be 14 seconds into the next one, yet that starts at 0. Backwards, 4 - 10 stops at 0. Track
// 0 in play_in_current_list means the current track.
const MoveCase kMoves[] = {
    {"NextInList",
     playing(1, 1, 3),
     [](Player& p) { return p.next(); },
     {PlayState::playing, 1, 2, 0}},
    {"NextWrapsToFirst",
     playing(2, 2, 3),
     [](Player& p) { return p.next(); },
     {PlayState::playing, 2, 1, 0}},
    {"PreviousWrapsToLast",
     playing(1, 1, 3),
     [](Player& p) { return p.previous(); },
     {PlayState::playing, 1, 3, 0}},
    {"NextWhileStoppedMovesTheCursor",
     [](Player& p) { return p.cue(1, 2); },
     [](Player& p) { return p.next(); },
     {PlayState::stopped, 1, 3, 0}},
    {"SeekKeepsPause",
     playing(1, 3, 0),
     [](Player& p) { return p.pause() && p.seek(40); },
     {PlayState::paused, 1, 3, 40}},
    {"SeekByBackStopsAtZero",
     playing(1, 3, 4),
     [](Player& p) { return p.seek_by(-10); },
     {PlayState::playing, 1, 3, 0}},
    {"SeekByPastTheEndMovesOn",
     playing(1, 1, 4),
     [](Player& p) { return p.seek_by(20); },
     {PlayState::playing, 1, 2, 0}},
    {"CurrentListTrackZeroRestarts",
     playing(1, 2, 9),
     [](Player& p) { return p.play_in_current_list(0, 0); },
     {PlayState::playing, 1, 2, 0}},
    {"CurrentListOtherTrack",
     [](Player& p) { return p.cue(2, 1); },
     [](Player& p) { return p.play_in_current_list(2, 3); },
     {PlayState::playing, 2, 2, 3}},
    {"TogglePauses",
     playing(1, 1, 2),
     [](Player& p) { return p.toggle_pause(); },
     {PlayState::paused, 1, 1, 2}},
    {"ToggleResumes",
     playing(1, 1, 2),
     [](Player& p) { return p.pause() && p.toggle_pause(); },
     {PlayState::playing, 1, 1, 2}},
    {"EjectForgets",
     playing(1, 1, 2),
     [](Player& p) {
         p.eject();
         return true;
     },
     {PlayState::stopped, 0, 0, 0}},
};

class Move : public PlayerTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(Move, EndsWhereExpected) {
    ASSERT_TRUE(GetParam().start(player));
    EXPECT_TRUE(GetParam().move(player));
    EXPECT_TRUE(shows(player, GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(, Move, ::testing::ValuesIn(kMoves),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(PlayerTest, ChangesCountWhatPlaysNotTheRunningPosition) {
    const uint64_t start = player.changes();
    ASSERT_TRUE(player.play(1, 1, 0));
    const uint64_t after_play = player.changes();
    EXPECT_GT(after_play, start);
    advance(9000);
    // The counter is read with no status() in between, so catch_up first applies the time that has
    // passed. 9 of the track's 10 seconds change nothing; one more second reaches the end and
    // starts the next track.
    player.catch_up();
    EXPECT_EQ(player.changes(), after_play) << "the position running on is no change";
    advance(1000);
    player.catch_up();
    EXPECT_GT(player.changes(), after_play) << "the next track is a change";
    const uint64_t after_next = player.changes();
    player.stop();
    player.stop();
    EXPECT_EQ(player.changes(), after_next + 1) << "stopping twice is one change";
}

TEST_F(PlayerTest, TimeUntilTheEndOfWhatPlays) {
    EXPECT_EQ(player.ms_until_item_end(), -1);
    ASSERT_TRUE(player.play(1, 1, 4));
    advance(1250);
    // 4 + 1.25 seconds of a 10-second track are over, which leaves 4.75. When nothing runs,
    // stopped or paused, the answer is -1, since no end is coming.
    EXPECT_EQ(player.ms_until_item_end(), 4750);
    ASSERT_TRUE(player.pause());
    EXPECT_EQ(player.ms_until_item_end(), -1);
}

TEST_F(PlayerTest, VolumeChangesAreClamped) {
    ASSERT_TRUE(player.set_volume(98));
    // Unlike set_volume, which refuses values outside 0 to 100, a relative change stops at the
    // limit: 98 + 5 gives 100 and 3 - 5 gives 0.
    player.change_volume(5);
    EXPECT_EQ(player.volume(), 100);
    ASSERT_TRUE(player.set_volume(3));
    player.change_volume(-5);
    EXPECT_EQ(player.volume(), 0);
}

TEST_F(PlayerTest, StatusNamesTheFileAndItsDuration) {
    ASSERT_TRUE(player.play(2, 2, 1));
    Status status = player.status();
    EXPECT_EQ(status.path, "/m/Beta/02 Five.mp3");
    EXPECT_EQ(status.seconds, 7);
    ASSERT_TRUE(player.play_file("/tmp/song.ogg", 30, 12));
    status = player.status();
    EXPECT_EQ(status.path, "/tmp/song.ogg");
    EXPECT_EQ(status.position, 12);
    // List 0 marks a file played by path, and nothing of the track played before may remain.
    EXPECT_EQ(status.list, 0);
}

}  // namespace

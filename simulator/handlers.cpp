// SPDX-License-Identifier: MIT
// What each request means in the simulated daemon. Lists and tracks are numbered
// from 1; positions and durations are in seconds; every reply carries the
// request's code.
#include "handlers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace simulator {
namespace {

using Field = int32_t DaemonMessage::*;
// Pointers to members that tell c.value() which reply field to fill, so a handler names the
// destination as an argument instead of assigning to the reply itself.
constexpr Field p0 = &DaemonMessage::param0;
constexpr Field p1 = &DaemonMessage::param1;
constexpr Field p2 = &DaemonMessage::param2;
constexpr Field p3 = &DaemonMessage::param3;

// ---- Shapes shared by several requests -----------------------------------------

// A text of the track in list param1, track param2; an empty text counts as unknown.
template <std::string Track::*field>
Reply track_text(const Call& c) {
    // The null test has to come first, since the field is read through the pointer. A missing
    // track and a track with an empty field give the caller the same kNotFound.
    const Track* track = c.catalogue().track(c.request.param1, c.request.param2);
    if (!track || (track->*field).empty()) return c.with_status(kNotFound);
    return c.text_reply(track->*field);
}

// The same for track param2 of the current list, 0 meaning the current track.
template <std::string Track::*field>
Reply current_list_text(const Call& c) {
    // status() first moves the player past tracks that have ended by now, and that can change the
    // list as well as the track. Reading the number before current_list() therefore keeps the two
    // in step when param2 is 0.
    const int number = c.request.param2 == 0 ? c.player().status().track : c.request.param2;
    const Track* track = c.catalogue().track(c.player().current_list(), number);
    if (!track || (track->*field).empty()) return c.with_status(kNotFound);
    return c.text_reply(track->*field);
}

// The answer to a request to play track `track` of list `list`: the pair that
// plays, or not found for a track that does not exist, refused for a position
// outside it.
Reply play_outcome(const Call& c, int list, int track, bool played) {
    // The player reports only success or failure, so the reason is worked out here by looking the
    // track up again. For a list of 12 tracks, track 13 gives kNotFound, while track 5 with a
    // position beyond its end gives kRefused.
    if (!played) return c.with_status(c.catalogue().track(list, track) ? kRefused : kNotFound);
    Reply reply = c.ok();
    reply->param1 = list;
    reply->param2 = track;
    return reply;
}

// The track is started while the arguments are evaluated, so play_outcome() sees the finished
// result and only has to word the reply.
Reply play_track(const Call& c, int list, int track, int position) {
    return play_outcome(c, list, track, c.player().play(list, track, position));
}

// Track 0 means the current track. Its number is looked up after the play call, because that call
// may first move on from a track that has ended; the reply then names the track that was really
// restarted. With no current list the pair names no track, so the failure comes out as kNotFound.
Reply play_in_current_list(const Call& c, int track, int position) {
    Player& player = c.player();
    const bool played = player.play_in_current_list(track, position);
    const int number = track == 0 ? player.status().track : track;
    return play_outcome(c, player.current_list(), number, played);
}

// The mode is a template parameter rather than an argument, so each instance has the plain Handler
// signature and can stand in the table as a function pointer.
template <RepeatMode mode>
Reply set_repeat(const Call& c) {
    c.player().set_repeat(mode);
    return c.ok();
}

template <RandomMode mode>
Reply set_random(const Call& c) {
    c.player().set_random(mode);
    return c.ok();
}

// A number about list `number` (0: the current list) into param2.
template <int64_t (*measure)(const TrackList&)>
Reply list_measure(const Call& c, int number) {
    // The result of list() is tested before the measure runs, because the measures take a
    // reference and cannot be given a missing list.
    const TrackList* list = c.catalogue().list(number == 0 ? c.player().current_list() : number);
    if (!list) return c.with_status(kNotFound);
    return c.value(p2, measure(*list));
}

// The count is made signed so that find_track() can compare it with its int counter; for an empty
// list that loop ends before its first step.
int64_t track_count(const TrackList& list) { return static_cast<int64_t>(list.tracks.size()); }
// Scanned durations can be large; the sum is kept within a reply field.
int64_t total_seconds(const TrackList& list) {
    // The sum runs in 64 bits and is cut only at the end. Three tracks of 1,000,000,000 seconds
    // add up to 3,000,000,000, which is reported as 2,147,483,647.
    int64_t total = 0;
    for (const Track& track : list.tracks) total += track.seconds;
    return std::min<int64_t>(total, INT32_MAX);
}

// The first track of `list`, from track `from` on, for which `matches` holds; its number in param2.
template <typename Match>
Reply find_track(const Call& c, int list_number, int from, Match matches) {
    const TrackList* list = c.catalogue().list(list_number);
    if (!list) return c.with_status(kNotFound);
    // A start of 0 or below is raised to 1, and one past the last track skips the loop and ends in
    // kNotFound. Track numbers start at 1 and the vector at 0, so a search from 3 first looks at
    // tracks[2].
    for (int t = std::max(from, 1); t <= track_count(*list); ++t) {
        if (matches(list->tracks[static_cast<size_t>(t - 1)])) return c.value(p2, t);
    }
    return c.with_status(kNotFound);
}

// The lambda holds the title by reference, which is sound because find_track() calls it before
// returning and does not keep it.
Reply find_title(const Call& c, int list, int from, const std::string& title) {
    return find_track(c, list, from,
                      [&](const Track& track) { return equal_ignoring_case(track.title, title); });
}

// ---- Requests with more than a line of logic --------------------------------------

Reply track_count_of(const Call& c) {
    // Unlike the other list queries, a missing list also puts -1 into param2, which is what
    // NUMTRACK shows. The status is therefore set on a finished value reply instead of returning
    // with_status() early.
    const TrackList* list = c.catalogue().list(c.request.param1);
    Reply reply = c.value(p2, list ? track_count(*list) : -1);
    if (!list) reply->status = kNotFound;
    return reply;
}

// A path from the catalogue plays with the duration stored there, without a look at the disk.
// Other paths must name an existing regular file, whose duration is estimated from its size. The
// player then refuses a start position (param3) outside that duration.
Reply play_file(const Call& c) {
    const std::string path = c.text();
    int seconds = 0;
    if (const Track* known = c.catalogue().find_path(path)) {
        seconds = known->seconds;
    } else {
        // With an error_code the check returns false on a failure instead of throwing, so a path
        // that is absent or cannot be examined gets kNotFound, as a directory does.
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) return c.with_status(kNotFound);
        seconds = estimated_seconds(std::filesystem::file_size(path, error));
    }
    return c.done(c.player().play_file(path, seconds, c.request.param3));
}

Reply set_volume_17(const Call& c) {
    // The volume is set before the question whether to answer, so a session that gets no replies
    // to this request still changes it. The empty Reply stands for no answer, even when the volume
    // was out of range.
    const bool done = c.player().set_volume(c.request.param3);
    if (!c.daemon.replies_to_17(c.session)) return std::nullopt;
    return c.done(done);
}

// Third channel: tracks of list param1 (0: every list) whose title holds the text.
Reply count_titles(const Call& c) {
    const std::string part = c.text();
    const int number = c.request.param1;
    // This separates an unknown list, which is kNotFound, from a known list without a match, which
    // is a successful count of 0.
    if (number != 0 && !c.catalogue().list(number)) return c.with_status(kNotFound);
    int count = 0;
    // One loop serves both cases: with a list number given, the other lists are skipped. The
    // result of list(l) is used without a test, which relies on each number from 1 to list_count()
    // naming a list.
    for (int l = 1; l <= c.catalogue().list_count(); ++l) {
        if (number != 0 && l != number) continue;
        for (const Track& track : c.catalogue().list(l)->tracks) {
            count += contains_ignoring_case(track.title, part) ? 1 : 0;
        }
    }
    return c.value(p1, count);
}

Reply post_display(const Call& c, size_t line) {
    c.daemon.display()[line] = c.text();
    return std::nullopt;
}

Reply track_events(const Call& c) {
    // Values other than 0 and 1 are refused before the session is touched, so a bad request leaves
    // the earlier setting in force.
    if (c.request.param2 != 0 && c.request.param2 != 1) return c.with_status(kRefused);
    c.session.track_events = c.request.param2 == 1;
    return c.ok();
}

Reply data_block(const Call& c) {
    // The status field of the incoming request is used here as an input to the delivery, not as a
    // result. A delivery that reports false is answered with kNotFound.
    return c.done(c.daemon.deliver_block(c.request.status, c.request), kNotFound);
}

// The track after list param1, track param2 in catalogue order, wrapping at the end.
Reply following_pair(const Call& c) {
    const Catalogue& catalogue = c.catalogue();
    int list = c.request.param1;
    int track = c.request.param2;
    // This check also guarantees that the search for a next list ends: the starting list has at
    // least one track, so going round the lists stops there at the latest.
    if (!catalogue.track(list, track)) return c.with_status(kNotFound);
    if (!catalogue.track(list, ++track)) {
        track = 1;
        // The remainder wraps the number while keeping it from 1 up: with 3 lists, 1 leads to 2, 2
        // to 3 and 3 back to 1. Lists without a first track are then passed over by the same step.
        list = list % catalogue.list_count() + 1;
        while (!catalogue.track(list, 1)) list = list % catalogue.list_count() + 1;
    }
    Reply reply = c.ok();
    reply->param1 = list;
    reply->param2 = track;
    return reply;
}

Reply table_of_contents(const Call& c) {
    // The text holds the durations of the list's tracks in order, in whole seconds with single
    // spaces between them, such as "180 205 94". An empty list gives an empty text and not an
    // error.
    const int number = c.request.param2 == 0 ? c.player().current_list() : c.request.param2;
    const TrackList* list = c.catalogue().list(number);
    if (!list) return c.with_status(kNotFound);
    std::string toc;
    for (const Track& track : list->tracks) {
        if (!toc.empty()) toc += ' ';
        toc += std::to_string(track.seconds);
    }
    return c.text_reply(toc);
}

Reply set_mode(const Call& c) {
    const int32_t mode = c.request.param2;
    // The number is cast straight to RepeatMode below, so the range must be checked first, and the
    // numeric values of the enumerators are part of what clients see. Changing their order would
    // change the meaning of requests.
    if (mode < 0 || mode > 3) return c.with_status(kRefused);
    c.player().set_repeat(static_cast<RepeatMode>(mode));
    return c.ok();
}

Reply set_random_mode(const Call& c) {
    const int32_t mode = c.request.param2;
    // The same direct cast as in set_mode(), with three random modes instead of four repeat modes.
    if (mode < 0 || mode > 2) return c.with_status(kRefused);
    c.player().set_random(static_cast<RandomMode>(mode));
    return c.ok();
}

Reply reset(const Call& c) {
    Player& player = c.player();
    // Puts the player and the display back to their defaults. What belongs to the session, such as
    // its client number and its track_events switch, is left as it was.
    player.eject();
    player.set_volume(Player::kDefaultVolume);
    player.set_repeat(RepeatMode::normal);
    player.set_random(RandomMode::off);
    c.daemon.display() = {};
    return c.ok();
}

Reply seconds_left(const Call& c) {
    // Position and duration come from one Status, so they belong to the same track. The position
    // is cut to whole seconds: 12.7 seconds into a track of 200, the answer is 188. A stopped
    // player answers 0 even when a track is cued.
    const Status status = c.player().status();
    const bool stopped = status.state == PlayState::stopped;
    return c.value(p0, stopped ? 0 : status.seconds - status.position);
}

// "artist:title" in list param2.
Reply find_artist_title(const Call& c) {
    const std::string text = c.text();
    // The split is at the first colon, so a title may contain colons and an artist may not:
    // "A:B:C" searches for artist "A" and title "B:C".
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return c.with_status(kNotFound);
    const std::string artist = text.substr(0, colon);
    const std::string title = text.substr(colon + 1);
    return find_track(c, c.request.param2, 1, [&](const Track& track) {
        return equal_ignoring_case(track.artist, artist) && equal_ignoring_case(track.title, title);
    });
}

// A list name, a zero byte, a title: that title's number in that list.
Reply find_in_named_list(const Call& c) {
    const std::string list = c.text();  // at most 511 bytes, so the title starts inside the field
    const char* title = c.request.text + list.size() + 1;
    // The title may fill the rest of the field without a closing zero byte, so strnlen() is held
    // to the bytes that remain. For the list name "Jazz" the title starts at byte 5 and has
    // DAEMON_TEXT_SIZE - 5 bytes. An unknown list name becomes 0, which find_track() answers with
    // kNotFound.
    const size_t room = DAEMON_TEXT_SIZE - (list.size() + 1);
    return find_title(c, c.catalogue().find_list(list), 1,
                      std::string(title, strnlen(title, room)));
}

// ---- The table ------------------------------------------------------------------

struct Row {
    int32_t code;
    Handler handler;
};

// The order of rows is free, because lookups go through an index built from them. Lambdas here
// must not capture anything, or they would no longer convert to Handler. A new request needs one
// row, and the assertions below catch a code that is doubled, out of range or left out.
constexpr Row kRows[] = {
    // The requests of the serial commands.
    {REQ_GET_LIST_COUNT, [](const Call& c) { return c.value(p1, c.catalogue().list_count()); }},
    {REQ_GET_TRACK_COUNT, track_count_of},
    {REQ_GET_LIST_TEXT,
     [](const Call& c) {
         const TrackList* list = c.catalogue().list(c.request.param1);
         return list ? c.text_reply(list->name) : c.with_status(kNotFound);
     }},
    {REQ_TEXT_QUERY_5, track_text<&Track::path>},
    {REQ_TEXT_QUERY_6, track_text<&Track::title>},
    {REQ_TEXT_QUERY_7, track_text<&Track::artist>},
    {REQ_TEXT_QUERY_14, track_text<&Track::album>},
    {REQ_VALUE_QUERY_16,
     [](const Call& c) {
         const Track* track = c.catalogue().track(c.request.param1, c.request.param2);
         return track ? c.value(p3, track->seconds) : c.with_status(kNotFound);
     }},
    {REQ_GET_STATUS, [](const Call& c) -> Reply { return status_record(c.player().status()); }},
    {REQ_PLAY,
     [](const Call& c) {
         return play_track(c, c.request.param1, c.request.param2, c.request.param3);
     }},
    {REQ_STOP,
     [](const Call& c) {
         c.player().stop();
         return c.ok();
     }},
    {REQ_PLAY_FILE, play_file},
    {REQ_RAND_DISK, set_random<RandomMode::within_list>},
    {REQ_RAND_ALL, set_random<RandomMode::all_lists>},
    {REQ_RAND_OFF, set_random<RandomMode::off>},
    {REQ_GET_REVISION, [](const Call& c) { return c.text_reply(kRevision); }},
    {REQ_MODE_0, set_repeat<RepeatMode::normal>},
    {REQ_MODE_1, set_repeat<RepeatMode::repeat_list>},
    {REQ_MODE_2, set_repeat<RepeatMode::repeat_track>},
    {REQ_MODE_3, set_repeat<RepeatMode::single>},
    {REQ_VALUE_QUERY_52, [](const Call& c) { return c.value(p0, c.player().volume()); }},

    // Channels: registration, status reports, the third and fourth channels.
    {REQ_REGISTER,
     [](const Call& c) {
         c.session.client = c.request.param0;
         return c.ok();
     }},
    {REQ_NOTIFICATION,
     [](const Call& c) {
         // Any nonzero param0 switches the reports on for this session; 0 switches them off.
         c.daemon.switch_reports(c.session, c.request.param0 != 0);
         return c.ok();
     }},
    {REQ_NOTIFICATION_EXTRA, [](const Call& c) { return c.ok(); }},
    {REQ_THIRD_QUERY_18, count_titles},
    {REQ_THIRD_POST_19, [](const Call& c) { return post_display(c, 0); }},
    {REQ_THIRD_POST_57, [](const Call& c) { return post_display(c, 1); }},
    {REQ_THIRD_COMMAND_83, track_events},
    {REQ_FOURTH_OPEN,
     [](const Call& c) {
         c.session.fourth_tags.insert(c.request.param0);
         return c.ok();
     }},
    {REQ_FOURTH_SEND, data_block},
    {REQ_COMMAND_17, set_volume_17},
    {REQ_COMMAND_80,
     [](const Call& c) {
         c.daemon.silence_17(c.session);
         return c.ok();
     }},
    {REQ_PAIR_QUERY_48, following_pair},

    // Further requests.
    {REQ_TEXT_QUERY_4,
     [](const Call& c) {
         const Track* track = c.catalogue().track(c.request.param1, c.request.param2);
         // Unlike track_text(), this does not treat empty fields as unknown: a track without an
         // artist is answered as " - Title".
         return track ? c.text_reply(track->artist + " - " + track->title)
                      : c.with_status(kNotFound);
     }},
    {REQ_COMMAND_13, [](const Call& c) { return c.done(c.player().toggle_pause()); }},
    {REQ_TEXT_QUERY_15,
     [](const Call& c) {
         const Track* track = c.catalogue().track(c.request.param1, c.request.param2);
         if (!track) return c.with_status(kNotFound);
         // Seconds below 10 get a leading zero, so 65 seconds read "1:05". Hours are not split
         // off: 3725 seconds read "62:05".
         const std::string seconds = std::to_string(track->seconds % 60);
         return c.text_reply(std::to_string(track->seconds / 60) + ":" +
                             (seconds.size() < 2 ? "0" : "") + seconds);
     }},
    {REQ_COMMAND_26, [](const Call& c) { return c.done(c.player().next()); }},
    {REQ_COMMAND_27, [](const Call& c) { return c.done(c.player().previous()); }},
    {REQ_COMMAND_28, [](const Call& c) { return play_in_current_list(c, 0, 0); }},
    {REQ_VALUE_QUERY_31, seconds_left},
    {REQ_COMMAND_42,
     [](const Call& c) {
         // The step is limited to the range 0 to 100 rather than refused, so the request succeeds
         // even at the limit: 98 becomes 100.
         c.player().change_volume(5);
         return c.ok();
     }},
    {REQ_COMMAND_43,
     [](const Call& c) {
         c.player().change_volume(-5);
         return c.ok();
     }},
    {REQ_COMMAND_49,
     [](const Call& c) {
         c.player().set_volume(Player::kDefaultVolume);
         return c.ok();
     }},
    {REQ_COMMAND_50,
     [](const Call& c) {
         // cue() fails only when the track does not exist, so the failure is reported as kNotFound
         // and not as a refusal.
         return c.done(c.player().cue(c.request.param1, c.request.param2), kNotFound);
     }},
    {REQ_COMMAND_51, [](const Call& c) { return c.done(c.player().set_volume(c.request.param1)); }},
    {REQ_COMMAND_53, [](const Call& c) { return c.done(c.player().seek_by(-10)); }},
    {REQ_TEXT_QUERY_54, [](const Call& c) { return c.text_reply(c.daemon.display()[0]); }},
    {REQ_TEXT_QUERY_55, [](const Call& c) { return c.text_reply(c.daemon.display()[1]); }},
    {REQ_COMMAND_56, [](const Call& c) { return c.done(c.player().pause()); }},
    {REQ_COMMAND_58, [](const Call& c) { return c.done(c.player().resume()); }},
    {REQ_VALUE_QUERY_59, [](const Call& c) { return c.value(p1, c.catalogue().track_count()); }},
    {REQ_COMMAND_60, [](const Call& c) { return c.done(c.player().seek(c.request.param2)); }},
    {REQ_PATH_TEXT, current_list_text<&Track::path>},
    {REQ_ARTIST_TEXT, current_list_text<&Track::artist>},
    {REQ_TITLE_TEXT, current_list_text<&Track::title>},
    {REQ_ALBUM_TEXT, current_list_text<&Track::album>},
    {REQ_TOC_TEXT, table_of_contents},
    {REQ_GENRE_TEXT, current_list_text<&Track::genre>},
    {REQ_VALUE_QUERY_67,
     [](const Call& c) { return list_measure<track_count>(c, c.request.param2); }},
    {REQ_COMMAND_68,
     [](const Call& c) { return play_in_current_list(c, c.request.param2, c.request.param3); }},
    {REQ_VALUE_QUERY_69,
     [](const Call& c) {
         const int list = c.catalogue().find_list(c.text());
         // List numbers start at 1, which leaves 0 free to mean that no list has this name.
         return list ? c.value(p2, list) : c.with_status(kNotFound);
     }},
    {REQ_COMMAND_71, [](const Call& c) { return play_in_current_list(c, 1, 0); }},
    {REQ_COMMAND_72,
     [](const Call& c) {
         // An unknown name gives list 0, for which cue() finds no track, so it needs no test of
         // its own. A list without tracks fails in the same way.
         return c.done(c.player().cue(c.catalogue().find_list(c.text()), 1), kNotFound);
     }},
    {REQ_COMMAND_73, set_mode},
    {REQ_COMMAND_74, set_random_mode},
    {REQ_COMMAND_75, reset},
    {REQ_VALUE_QUERY_76,
     [](const Call& c) { return find_title(c, c.request.param2, c.request.param0, c.text()); }},
    {REQ_COMMAND_77, [](const Call& c) { return play_in_current_list(c, c.request.param2, 0); }},
    {REQ_VALUE_QUERY_78, find_artist_title},
    {REQ_VALUE_QUERY_79, find_in_named_list},
    {REQ_COMMAND_81,
     [](const Call& c) {
         c.player().eject();
         return c.ok();
     }},
    {REQ_COMMAND_82,
     [](const Call& c) {
         // This draws from the whole catalogue, whatever random mode is set, and leaves that mode
         // unchanged.
         c.player().play_random();
         return c.ok();
     }},
    {REQ_COMMAND_84, [](const Call& c) { return c.done(c.player().seek_by(c.request.param2)); }},
    {REQ_VALUE_QUERY_85,
     [](const Call& c) { return list_measure<total_seconds>(c, c.request.param2); }},
};

// Request codes are small: the handlers are found by indexing.
constexpr int32_t kCodeLimit = 128;

// Runs during compilation. Both codes_unique() and index_rows() use the codes as array indexes, so
// the range has to hold before either is sensible.
consteval bool codes_in_range() {
    return std::ranges::all_of(
        kRows, [](const Row& row) { return row.code >= 0 && row.code < kCodeLimit; });
}
static_assert(codes_in_range(), "a request code outside 0 to kCodeLimit - 1");

// Without this check a doubled code would go unnoticed, since index_rows() would let the later row
// replace the earlier one.
consteval bool codes_unique() {
    std::array<bool, kCodeLimit> seen{};
    for (const Row& row : kRows) {
        if (seen[static_cast<size_t>(row.code)]) return false;
        seen[static_cast<size_t>(row.code)] = true;
    }
    return true;
}
static_assert(codes_unique(), "two rows for one request code");

// Every request code of the record's header has a row: the first one without
// (the failed assertion shows it), or 0 when none is missing.
consteval int32_t first_code_without_row() {
// The header's list macro applies this helper to each name and code pair. Keeping just the code
// and a comma turns the list into the initializer of kCodes, so codes added to the header are
// checked here without further work.
#define SIMULATOR_CODE_(name, code) code,
    constexpr int32_t kCodes[] = {TOLVANEX_REQUEST_CODES(SIMULATOR_CODE_)};
#undef SIMULATOR_CODE_
    for (const int32_t code : kCodes) {
        if (std::ranges::none_of(kRows, [code](const Row& row) { return row.code == code; })) {
            return code;
        }
    }
    return 0;
}
static_assert(first_code_without_row() == 0, "a request code without a row");

constexpr std::array<Handler, kCodeLimit> index_rows() {
    // The braces set all entries to null first, so a code without a row keeps a null handler and
    // handler_for() can return it as it is.
    std::array<Handler, kCodeLimit> index{};
    for (const Row& row : kRows) index[static_cast<size_t>(row.code)] = row.handler;
    return index;
}

// Built during compilation, so a lookup does not depend on any start-up order.
constexpr std::array<Handler, kCodeLimit> kHandlers = index_rows();

}  // namespace

Handler handler_for(int32_t code) {
    // The code comes from a request and can be any 32-bit number, so both ends are tested before
    // it becomes an index: -1 and 128 give null, 127 is still looked up.
    if (code < 0 || code >= kCodeLimit) return nullptr;
    return kHandlers[static_cast<size_t>(code)];
}

}  // namespace simulator

// SPDX-License-Identifier: MIT
// The simulated player: what plays, where in it, and what comes next.
//
// Positions are whole seconds to the outside and milliseconds inside; they
// advance with the clock while playing. The player catches up with the clock
// lazily, whenever it is asked, so no timer is needed for correctness; a
// caller that wants to notice a track's end as it happens asks
// ms_until_item_end().
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "catalogue.h"
#include "clock.h"

namespace simulator {

// The values travel as the state field of status records.
enum class PlayState : int32_t { playing = 1, stopped = 2, paused = 3 };

// MODE 0 to 3, in that order.
enum class RepeatMode { normal, repeat_list, repeat_track, single };

// RANDOFF, RANDDISK (random track of the current list), RANDALL (of any list).
enum class RandomMode { off, within_list, all_lists };

struct Status {
    PlayState state = PlayState::stopped;
    int list = 0;  // 0 for a single file, and before anything was chosen
    int track = 0;
    int position = 0;  // seconds
    std::string path;  // the file of the current item
    int seconds = 0;   // its duration
};

class Player {
  public:
    static constexpr int kDefaultVolume = 50;

    Player(const Catalogue& catalogue, const Clock& clock, uint32_t seed);

    // false when the track does not exist or the position lies outside it.
    bool play(int list, int track, int position);
    bool play_file(const std::string& path, int seconds, int position);
    // The track becomes the current one, stopped at its start.
    bool cue(int list, int track);
    void stop();
    // Stops and forgets the current item.
    void eject();
    bool pause();   // false unless playing
    bool resume();  // false unless paused
    bool toggle_pause();
    // Within the current item, keeping the play state; false when stopped.
    bool seek(int position);
    bool seek_by(int seconds);
    // Next (random in the random modes) or previous track of the current list, wrapping.
    bool next();
    bool previous();
    // The current list's track, played from `position`; 0 means the track current now
    // (after catching up with the clock). false as for play(), or without a current list.
    bool play_in_current_list(int track, int position);
    // A random track of the whole catalogue, from its start.
    void play_random();

    void set_repeat(RepeatMode mode) { repeat_ = mode; }
    void set_random(RandomMode mode) { random_mode_ = mode; }

    int volume() const { return volume_; }
    bool set_volume(int volume);   // false outside 0..100
    void change_volume(int step);  // clamped to 0..100

    // Catches up with the clock first.
    Status status();
    int current_list() const { return item_.list; }
    // Moves the position on to the clock's time; an item that ends gives way to the next.
    void catch_up();
    // Counts changes of what plays or of its state; the running position is not one.
    uint64_t changes() const { return changes_; }
    // -1 unless playing.
    int64_t ms_until_item_end() const;

  private:
    struct Item {
        int list = 0;
        int track = 0;
        std::string path;
        int seconds = 0;
    };

    Item item_of(int list, int track) const;
    static bool exists(const Item& item) { return item.seconds > 0; }
    int64_t position_ms() const;
    void start(Item item, int64_t position_ms, PlayState state);
    // What follows the current item when it ends; an item that does not exist means stop.
    Item following(bool skipping);
    Item random_track(int list);

    const Catalogue& catalogue_;
    const Clock& clock_;
    std::mt19937 random_;
    PlayState state_ = PlayState::stopped;
    Item item_;
    int64_t offset_ms_ = 0;  // the position at since_ms_
    int64_t since_ms_ = 0;
    RepeatMode repeat_ = RepeatMode::normal;
    RandomMode random_mode_ = RandomMode::off;
    int volume_ = kDefaultVolume;
    uint64_t changes_ = 0;
};

}  // namespace simulator

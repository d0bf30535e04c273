// SPDX-License-Identifier: MIT
#include "player.h"

#include <algorithm>

namespace simulator {

Player::Player(const Catalogue& catalogue, const Clock& clock, uint32_t seed)
    : catalogue_(catalogue), clock_(clock), random_(seed) {}

bool Player::play(int list, int track, int position) {
    Item item = item_of(list, track);
    // Positions run from 0 to one below the duration: a track of 200 seconds can start at 199 but
    // not at 200. A refusal leaves the current item as it was.
    if (!exists(item) || position < 0 || position >= item.seconds) return false;
    start(std::move(item), position * 1000LL, PlayState::playing);
    return true;
}

bool Player::play_file(const std::string& path, int seconds, int position) {
    if (seconds < 1 || position < 0 || position >= seconds) return false;
    // List 0 marks a file played outside the lists, which makes next(), previous() and
    // play_in_current_list() refuse.
    start(Item{0, 0, path, seconds}, position * 1000LL, PlayState::playing);
    return true;
}

bool Player::cue(int list, int track) {
    Item item = item_of(list, track);
    if (!exists(item)) return false;
    start(std::move(item), 0, PlayState::stopped);
    return true;
}

void Player::stop() {
    catch_up();
    if (state_ == PlayState::stopped) return;
    start(item_, 0, PlayState::stopped);
}

void Player::eject() { start(Item{}, 0, PlayState::stopped); }

bool Player::pause() {
    catch_up();
    if (state_ != PlayState::playing) return false;
    // position_ms() is read while the state is still playing, so the time played so far becomes
    // the fixed offset of the pause.
    start(item_, position_ms(), PlayState::paused);
    return true;
}

// A paused position does not move with the clock, so no catch_up() is needed here.
bool Player::resume() {
    if (state_ != PlayState::paused) return false;
    start(item_, offset_ms_, PlayState::playing);
    return true;
}

bool Player::toggle_pause() { return pause() || resume(); }

bool Player::seek(int position) {
    catch_up();
    if (state_ == PlayState::stopped || position < 0 || position >= item_.seconds) return false;
    start(item_, position * 1000LL, state_);
    return true;
}

bool Player::seek_by(int seconds) {
    catch_up();
    if (state_ == PlayState::stopped) return false;
    // Unlike seek(), this limits the target to the track. From 195 of 200 seconds, a step of 10
    // lands on 200, and the catch_up() below moves a playing track on at once. A paused one stays
    // at its end until resumed.
    const int64_t target =
        std::clamp<int64_t>(position_ms() + seconds * 1000LL, 0, item_.seconds * 1000LL);
    start(item_, target, state_);
    catch_up();
    return true;
}

bool Player::next() {
    catch_up();
    if (item_.list == 0) return false;
    Item item = following(true);
    start(std::move(item), 0, state_);
    return true;
}

bool Player::previous() {
    catch_up();
    if (item_.list == 0) return false;
    const int count = static_cast<int>(catalogue_.list(item_.list)->tracks.size());
    // The first track wraps to the last: in a list of 12, track 1 leads to 12 and track 5 to 4.
    // The random mode plays no part, and a paused player stays paused.
    start(item_of(item_.list, item_.track > 1 ? item_.track - 1 : count), 0, state_);
    return true;
}

bool Player::play_in_current_list(int track, int position) {
    catch_up();
    if (item_.list == 0) return false;
    return play(item_.list, track == 0 ? item_.track : track, position);
}

void Player::play_random() { start(random_track(0), 0, PlayState::playing); }

bool Player::set_volume(int volume) {
    if (volume < 0 || volume > 100) return false;
    volume_ = volume;
    return true;
}

void Player::change_volume(int step) { volume_ = std::clamp(volume_ + step, 0, 100); }

Status Player::status() {
    catch_up();
    return Status{state_,     item_.list,   item_.track, static_cast<int>(position_ms() / 1000),
                  item_.path, item_.seconds};
}

void Player::catch_up() {
    // Several tracks may have ended since the last call. With tracks of 200 and 180 seconds, 390
    // seconds after the start the first leaves 190 over and the second 10, so the third starts at
    // 10 seconds.
    while (state_ == PlayState::playing && position_ms() >= item_.seconds * 1000LL) {
        const int64_t overflow = position_ms() - item_.seconds * 1000LL;
        Item item = following(false);
        if (!exists(item)) {
            // With nothing to follow, the last item stays current, stopped at its beginning.
            start(item_, 0, PlayState::stopped);
            return;
        }
        start(std::move(item), overflow, PlayState::playing);
    }
}

int64_t Player::ms_until_item_end() const {
    // -1 means that no end is coming; 0 means the end is due or already past.
    if (state_ != PlayState::playing) return -1;
    return std::max<int64_t>(0, item_.seconds * 1000LL - position_ms());
}

Player::Item Player::item_of(int list, int track) const {
    const Track* found = catalogue_.track(list, track);
    if (!found) return Item{};
    return Item{list, track, found->path, found->seconds};
}

int64_t Player::position_ms() const {
    if (state_ != PlayState::playing) return offset_ms_;
    return offset_ms_ + (clock_.now_ms() - since_ms_);
}

// The item is taken by value, so callers can pass item_ itself. The counter goes up even when only
// the position or state changes.
void Player::start(Item item, int64_t position_ms, PlayState state) {
    item_ = std::move(item);
    offset_ms_ = position_ms;
    since_ms_ = clock_.now_ms();
    state_ = state;
    ++changes_;
}

// `skipping`: asked for by the listener, so the repeat mode does not hold it back.
Player::Item Player::following(bool skipping) {
    // This comes before the list test, so a file outside the lists can repeat too.
    if (!skipping && repeat_ == RepeatMode::repeat_track) return item_;
    if (item_.list == 0 || (!skipping && repeat_ == RepeatMode::single)) return Item{};
    // A random mode is looked at before the end of the list, so playback then goes on without
    // stopping there.
    if (random_mode_ != RandomMode::off) {
        return random_track(random_mode_ == RandomMode::within_list ? item_.list : 0);
    }
    const int count = static_cast<int>(catalogue_.list(item_.list)->tracks.size());
    if (item_.track < count) return item_of(item_.list, item_.track + 1);
    if (skipping || repeat_ == RepeatMode::repeat_list) return item_of(item_.list, 1);
    return Item{};
}

// A random track of `list`, or of the whole catalogue for 0; another than the
// current one whenever there is a choice.
Player::Item Player::random_track(int list) {
    const int first = list == 0 ? 1 : list;
    const int last = list == 0 ? catalogue_.list_count() : list;
    std::vector<std::pair<int, int>> choices;
    for (int l = first; l <= last; ++l) {
        const int count = static_cast<int>(catalogue_.list(l)->tracks.size());
        for (int t = 1; t <= count; ++t) {
            if (l != item_.list || t != item_.track) choices.emplace_back(l, t);
        }
    }
    // Nothing is left when the current track is the only candidate. The early return also protects
    // the size() - 1 below, which would wrap round for an empty vector.
    if (choices.empty()) return item_;
    std::uniform_int_distribution<size_t> pick(0, choices.size() - 1);
    const auto [chosen_list, chosen_track] = choices[pick(random_)];
    return item_of(chosen_list, chosen_track);
}

}  // namespace simulator

// SPDX-License-Identifier: MIT
// The music the simulated player knows: numbered lists of numbered tracks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace simulator {

struct Track {
    std::string title;
    std::string artist;
    std::string album;
    std::string genre;  // empty when unknown
    std::string path;   // the file's path; PLAYFILE accepts it
    int seconds = 1;    // duration, at least 1
};

struct TrackList {
    std::string name;
    std::vector<Track> tracks;
};

// Lists and tracks are numbered from 1, as the serial commands count them.
class Catalogue {
  public:
    explicit Catalogue(std::vector<TrackList> lists) : lists_(std::move(lists)) {}

    int list_count() const { return static_cast<int>(lists_.size()); }
    int track_count() const;  // over all lists
    const TrackList* list(int number) const;
    const Track* track(int list_number, int track_number) const;
    // The list whose name equals `name`, letter case ignored; 0 when none.
    int find_list(std::string_view name) const;
    // The catalogue track stored at `path`, or null.
    const Track* find_path(std::string_view path) const;

  private:
    std::vector<TrackList> lists_;
};

// A few lists of invented tracks, the same on every run.
Catalogue builtin_catalogue();

// Each subfolder of `folder` that holds audio files becomes a list named after
// it, each audio file a track. Throws std::runtime_error with a message for the
// user when the folder cannot be read or holds no audio files.
Catalogue scan_music_folder(const std::filesystem::path& folder);

// A track named from its file: "03 - Artist - Title.mp3" gives the title and
// artist, a leading track number is dropped; the duration is estimated from
// the file size at 128 kbit/s.
Track track_from_file(const std::filesystem::path& file, std::string_view album,
                      std::uintmax_t size_in_bytes);

// A duration estimated from a file's size, as for a 128 kbit/s stream; at least 1 s.
int estimated_seconds(std::uintmax_t size_in_bytes);

bool is_audio_file(const std::filesystem::path& file);
bool equal_ignoring_case(std::string_view a, std::string_view b);
bool contains_ignoring_case(std::string_view text, std::string_view part);

}  // namespace simulator

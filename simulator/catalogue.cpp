// SPDX-License-Identifier: MIT
#include "catalogue.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <system_error>

namespace simulator {
namespace fs = std::filesystem;

namespace {

// 16000 bytes make one second, so a file of 4000000 bytes counts as 250 s.
constexpr std::uintmax_t kBytesPerSecond = 128000 / 8;

// std::tolower is undefined for negative values other than EOF, which a signed char would give for
// bytes above 127; hence the cast to unsigned char first.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// "03 - Title", "03. Title", "03 Title" -> "Title"; a name that is all digits stays.
std::string_view without_track_number(std::string_view stem) {
    size_t i = 0;
    while (i < stem.size() && std::isdigit(static_cast<unsigned char>(stem[i]))) ++i;
    if (i == 0 || i == stem.size()) return stem;
    // With no separator right after the digits, as in "2nd Song", the digits belong to the title.
    // With nothing but separators after them, as in "07 -", dropping the number would leave no
    // name. Both stems stay whole.
    const size_t rest = stem.find_first_not_of(" .-_", i);
    if (rest == i || rest == std::string_view::npos) return stem;
    return stem.substr(rest);
}

// The path stays empty here; with_paths fills it in once the list's name and the track's number
// are known.
Track builtin(const char* title, const char* artist, const char* album, const char* genre,
              int seconds) {
    return Track{title, artist, album, genre, "", seconds};
}

// Builtin tracks get a path that looks like a music folder's: /music/List/NN Title.mp3.
TrackList with_paths(TrackList list) {
    int number = 1;
    for (Track& track : list.tracks) {
        // The padding is chosen before the next statement increments number: track 1 of "Road
        // Trip" becomes "/music/Road Trip/01 Gravel Hymn.mp3".
        const std::string prefix = number < 10 ? "0" : "";
        track.path = "/music/" + list.name + "/" + prefix + std::to_string(number++) + " " +
                     track.title + ".mp3";
    }
    return list;
}

// A directory iterator promises no order, and list and track numbers follow this one. Paths
// compare as text, so "10 x" comes before "2 x". A folder that cannot be read throws, which
// scan_music_folder turns into its own message.
std::vector<fs::path> sorted_entries(const fs::path& folder) {
    std::vector<fs::path> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        entries.push_back(entry.path());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

TrackList scan_list(const fs::path& folder) {
    TrackList list{folder.filename().string(), {}};
    for (const fs::path& file : sorted_entries(folder)) {
        std::error_code error;
        // With the error code, an entry whose type cannot be read is skipped instead of throwing.
        // The file_size call below has none, so a failure there ends the whole scan.
        if (!fs::is_regular_file(file, error) || !is_audio_file(file)) continue;
        list.tracks.push_back(track_from_file(file, list.name, fs::file_size(file)));
    }
    return list;
}

}  // namespace

int Catalogue::track_count() const {
    int count = 0;
    for (const TrackList& list : lists_) count += static_cast<int>(list.tracks.size());
    return count;
}

const TrackList* Catalogue::list(int number) const {
    // The range is checked while number is still signed: 0 or a negative number would turn into a
    // huge index in the cast below.
    if (number < 1 || number > list_count()) return nullptr;
    return &lists_[static_cast<size_t>(number - 1)];
}

const Track* Catalogue::track(int list_number, int track_number) const {
    const TrackList* found = list(list_number);
    if (!found || track_number < 1 || track_number > static_cast<int>(found->tracks.size())) {
        return nullptr;
    }
    return &found->tracks[static_cast<size_t>(track_number - 1)];
}

// The first of several lists with equal names wins. 0 can stand for "none" because numbering
// starts at 1.
int Catalogue::find_list(std::string_view name) const {
    for (int number = 1; number <= list_count(); ++number) {
        if (equal_ignoring_case(list(number)->name, name)) return number;
    }
    return 0;
}

// Unlike list names, paths must match exactly, letter case included.
const Track* Catalogue::find_path(std::string_view path) const {
    for (const TrackList& list : lists_) {
        for (const Track& track : list.tracks) {
            if (track.path == path) return &track;
        }
    }
    return nullptr;
}

Catalogue builtin_catalogue() {
    return Catalogue({
        with_paths({"Morning Coffee",
                    {builtin("Slow Steam", "The Kettle Trio", "First Light", "Jazz", 245),
                     builtin("Blue Saucer", "Mara Oksen", "Porcelain", "Jazz", 198),
                     builtin("Half Past Seven", "The Kettle Trio", "First Light", "Jazz", 312),
                     builtin("Sugar and Rain", "Ilse Varga Quartet", "Window Seat", "Jazz", 227)}}),
        with_paths({"Road Trip",
                    {builtin("Gravel Hymn", "Dust Orchard", "Mile Markers", "Rock", 221),
                     builtin("Neon Diner", "The Overpass", "Late Exit", "Rock", 183),
                     builtin("Cruise Control", "Dust Orchard", "Mile Markers", "Rock", 264)}}),
        with_paths({"Jingles",
                    {builtin("Good Morning", "Studio Nine", "Station Idents", "Jingle", 4),
                     builtin("Traffic News", "Studio Nine", "Station Idents", "Jingle", 6),
                     builtin("Top of the Hour", "Studio Nine", "Station Idents", "Jingle", 8)}}),
    });
}

Catalogue scan_music_folder(const fs::path& folder) {
    std::vector<TrackList> lists;
    try {
        for (const fs::path& entry : sorted_entries(folder)) {
            // Only one level is searched: files lying directly in the folder are passed over, and
            // scan_list does not enter folders inside a subfolder.
            if (!fs::is_directory(entry)) continue;
            TrackList list = scan_list(entry);
            // A subfolder without audio files takes no number, so the lists after it move up.
            if (!list.tracks.empty()) lists.push_back(std::move(list));
        }
    } catch (const fs::filesystem_error& error) {
        // The error names the path that failed, which may be a subfolder or a file; the top folder
        // stands in when it names none.
        const fs::path& where = error.path1().empty() ? folder : error.path1();
        throw std::runtime_error("cannot read " + where.string() + ": " + error.code().message());
    }
    if (lists.empty()) {
        throw std::runtime_error("no audio files in the subfolders of " + folder.string());
    }
    return Catalogue(std::move(lists));
}

Track track_from_file(const fs::path& file, std::string_view album, std::uintmax_t size_in_bytes) {
    const std::string stem = file.stem().string();
    // name is a view into stem, so stem has to stay alive and unchanged while name is in use.
    const std::string_view name = without_track_number(stem);
    Track track;
    // The first " - " divides artist from title and later ones stay in the title: "03 - A - B - C"
    // loses its number, then gives artist "A" and title "B - C".
    const size_t dash = name.find(" - ");
    if (dash == std::string_view::npos) {
        track.title = trimmed(name);
    } else {
        track.artist = trimmed(name.substr(0, dash));
        track.title = trimmed(name.substr(dash + 3));
    }
    // A name such as "Artist - " leaves no title. The whole stem then becomes the title and the
    // artist is cleared, so the next line sets the placeholder. Album, path and duration are
    // filled in afterwards because this assignment resets them.
    if (track.title.empty()) track = Track{stem, "", "", "", "", 1};
    if (track.artist.empty()) track.artist = "Unknown Artist";
    track.album = album;
    track.path = file.string();
    track.seconds = estimated_seconds(size_in_bytes);
    return track;
}

int estimated_seconds(std::uintmax_t size_in_bytes) {
    // Clamping comes before the cast, so the quotient always fits: a file under 16000 bytes gives
    // 1, and an enormous one stops at INT32_MAX.
    return static_cast<int>(
        std::clamp<std::uintmax_t>(size_in_bytes / kBytesPerSecond, 1, INT32_MAX));
}

bool is_audio_file(const fs::path& file) {
    static constexpr std::array<std::string_view, 9> kExtensions = {
        ".mp3", ".ogg", ".oga", ".flac", ".wav", ".m4a", ".aac", ".opus", ".wma"};
    // The extension includes its dot. A file named just ".mp3" has an empty extension and so is
    // not taken as audio.
    const std::string extension = file.extension().string();
    return std::any_of(kExtensions.begin(), kExtensions.end(), [&](std::string_view known) {
        return equal_ignoring_case(extension, known);
    });
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    // cppcheck-suppress invalidLifetime ; the views are used only within this call
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

bool contains_ignoring_case(std::string_view text, std::string_view part) {
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [](char x, char y) { return lower(x) == lower(y); }) != text.end();
}

}  // namespace simulator

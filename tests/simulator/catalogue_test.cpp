// SPDX-License-Identifier: MIT
#include "catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "temp_dir.h"

using namespace simulator;
namespace fs = std::filesystem;

namespace {

struct NameCase {
    const char* file;
    const char* title;
    const char* artist;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.file; }

class NamesFromFiles : public ::testing::TestWithParam<NameCase> {};

TEST_P(NamesFromFiles, TitleAndArtist) {
    // The size is passed in, and 32000 bytes make the 2 seconds expected below. The album comes
    // from the second argument.
    const Track track = track_from_file(fs::path("/m/Folk") / GetParam().file, "Folk", 32000);
    EXPECT_EQ(track.title, GetParam().title);
    EXPECT_EQ(track.artist, GetParam().artist);
    EXPECT_EQ(track.album, "Folk");
    EXPECT_EQ(track.path, std::string("/m/Folk/") + GetParam().file);
    EXPECT_EQ(track.seconds, 2);
}

// A leading number and its separator are dropped, then the first " - " parts artist from title: "A
// - B - C" gives A and "B - C". The number rule also takes the 99 of "99 Luftballons - Nena",
// which leaves Luftballons as artist. A bare "1999" stays the title, and "07 - " is kept whole
// because nothing would be left. The rows are numbered by GoogleTest, since file names are not
// valid test names.
INSTANTIATE_TEST_SUITE_P(, NamesFromFiles,
                         ::testing::Values(NameCase{"Song.mp3", "Song", "Unknown Artist"},
                                           NameCase{"03 - Artist - Title.mp3", "Title", "Artist"},
                                           NameCase{"03. Title.flac", "Title", "Unknown Artist"},
                                           NameCase{"03 Title.ogg", "Title", "Unknown Artist"},
                                           NameCase{"12_Title.wav", "Title", "Unknown Artist"},
                                           NameCase{"1999.mp3", "1999", "Unknown Artist"},
                                           NameCase{"99 Luftballons - Nena.mp3", "Nena",
                                                    "Luftballons"},
                                           NameCase{"A - B - C.mp3", "B - C", "A"},
                                           NameCase{" - Title.mp3", "Title", "Unknown Artist"},
                                           NameCase{"07 - .mp3", "07 - ", "Unknown Artist"}));

struct DurationCase {
    std::uintmax_t bytes;
    int seconds;
};

class Durations : public ::testing::TestWithParam<DurationCase> {};

// 128 kbit/s is 16000 bytes a second. The division rounds down but gives at least 1, so 0 and
// 15999 bytes both count as one second, and a result too large for the int is held at INT32_MAX.
TEST_P(Durations, FromSizeAt128Kbits) {
    EXPECT_EQ(estimated_seconds(GetParam().bytes), GetParam().seconds);
}

INSTANTIATE_TEST_SUITE_P(, Durations,
                         ::testing::Values(DurationCase{0, 1}, DurationCase{15999, 1},
                                           DurationCase{32000, 2}, DurationCase{16000 * 245, 245},
                                           DurationCase{UINTMAX_MAX, INT32_MAX}));

TEST(AudioFiles, KnownExtensionsInAnyCase) {
    for (const char* name : {"a.mp3", "a.MP3", "a.Flac", "a.ogg", "a.wav", "a.m4a", "a.opus"}) {
        EXPECT_TRUE(is_audio_file(name)) << name;
    }
    // Just the last extension counts, so "a.mp3.bak" is refused, and "mp3" without a dot has none.
    for (const char* name : {"a.txt", "a.jpg", "mp3", "a.mp3.bak", "a"}) {
        EXPECT_FALSE(is_audio_file(name)) << name;
    }
}

TEST(Catalogue, NumbersFromOne) {
    const Catalogue catalogue = builtin_catalogue();
    EXPECT_EQ(catalogue.list(0), nullptr);
    ASSERT_NE(catalogue.list(1), nullptr);
    EXPECT_EQ(catalogue.list(catalogue.list_count() + 1), nullptr);
    EXPECT_EQ(catalogue.track(1, 0), nullptr);
    EXPECT_EQ(catalogue.track(1, static_cast<int>(catalogue.list(1)->tracks.size()) + 1), nullptr);
    // The same address, not an equal copy: the pointers lead into the catalogue and are valid
    // while it lives.
    EXPECT_EQ(catalogue.track(1, 1), &catalogue.list(1)->tracks[0]);
}

TEST(Catalogue, BuiltinTracksHaveEveryDetailAndAUniquePath) {
    const Catalogue catalogue = builtin_catalogue();
    EXPECT_GE(catalogue.list_count(), 3);
    for (int l = 1; l <= catalogue.list_count(); ++l) {
        EXPECT_FALSE(catalogue.list(l)->name.empty());
        for (const Track& track : catalogue.list(l)->tracks) {
            EXPECT_FALSE(track.title.empty() || track.artist.empty() || track.album.empty() ||
                         track.genre.empty())
                << track.path;
            EXPECT_GE(track.seconds, 1);
            // Comparing addresses proves the path unique: if two tracks shared one, the lookup
            // would return the wrong track for one of them. The loop must therefore take tracks by
            // reference.
            EXPECT_EQ(catalogue.find_path(track.path), &track) << track.path;
        }
    }
    // Case is ignored, but the whole name has to match, so "Road" finds nothing.
    EXPECT_EQ(catalogue.find_list("road TRIP"), 2);
    EXPECT_EQ(catalogue.find_list("Road"), 0);
}

class MusicFolder : public ::testing::Test {
  protected:
    // The content is filler; the scan results checked here depend on the name and the size.
    void file(const std::string& name, size_t bytes) { dir.write(name, std::string(bytes, 'a')); }
    test_support::TempDir dir;
};

TEST_F(MusicFolder, SubfoldersBecomeListsOfTheirAudioFiles) {
    fs::create_directories(dir.path() / "Rock");
    fs::create_directories(dir.path() / "Ambient");
    fs::create_directories(dir.path() / "Empty");
    fs::create_directories(dir.path() / "Rock" / "Nested");
    // Written before track 01 and, like its folder, out of alphabetical order, so the numbers
    // checked below show that lists and tracks are sorted by name.
    file("Rock/02 - Band - Loud.mp3", 16000 * 3);
    file("Rock/01 - Band - Louder.ogg", 16000 * 4);
    file("Rock/cover.jpg", 100);
    file("Rock/Nested/deep.mp3", 100);
    file("Ambient/Drift.flac", 16000 * 9);
    file("Empty/notes.txt", 10);
    file("loose.mp3", 100);

    const Catalogue catalogue = scan_music_folder(dir.path());
    // Empty has no audio file and makes no list, and loose.mp3 lies in no subfolder. The nested
    // file is not added to Rock either, as its count of 2 shows.
    ASSERT_EQ(catalogue.list_count(), 2);
    EXPECT_EQ(catalogue.list(1)->name, "Ambient");
    EXPECT_EQ(catalogue.list(2)->name, "Rock");
    ASSERT_EQ(catalogue.list(2)->tracks.size(), 2u);
    EXPECT_EQ(catalogue.track(2, 1)->title, "Louder");
    EXPECT_EQ(catalogue.track(2, 1)->seconds, 4);
    EXPECT_EQ(catalogue.track(2, 2)->title, "Loud");
    EXPECT_EQ(catalogue.track(2, 2)->path, (dir.path() / "Rock/02 - Band - Loud.mp3").string());
    EXPECT_EQ(catalogue.track(1, 1)->seconds, 9);
    EXPECT_EQ(catalogue.track(1, 1)->genre, "");
}

struct FolderErrorCase {
    const char* name;
    const char* subpath;  // under the temporary folder
    const char* message_part;
};

class UnusableFolder : public MusicFolder, public ::testing::WithParamInterface<FolderErrorCase> {};

TEST_P(UnusableFolder, ThrowsAMessage) {
    fs::create_directories(dir.path() / "only_text");
    file("only_text/a.txt", 5);
    file("plain_file", 5);
    const fs::path folder = dir.path() / GetParam().subpath;
    // FAIL is reached when nothing is thrown. A std::filesystem::filesystem_error would be caught
    // too, since it derives from std::runtime_error, but its text must still name the folder and
    // the reason.
    try {
        scan_music_folder(folder);
        FAIL() << "accepted";
    } catch (const std::runtime_error& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(GetParam().message_part), std::string::npos) << message;
        EXPECT_NE(message.find(folder.string()), std::string::npos) << message;
    }
}

// The first two texts are the system's own messages for a missing path and for a path that is no
// directory; the third covers a folder that can be read but offers nothing to play.
INSTANTIATE_TEST_SUITE_P(
    , UnusableFolder,
    ::testing::Values(FolderErrorCase{"Missing", "missing", "No such file or directory"},
                      FolderErrorCase{"NotAFolder", "plain_file", "Not a directory"},
                      FolderErrorCase{"NoAudio", "only_text", "no audio files"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace

// SPDX-License-Identifier: MIT
#include "options.h"

#include <charconv>

#include "listener.h"
#include "os/long_options.h"

namespace simulator {
namespace {

// '+': no reordering (nothing follows the options); ':': a missing value is
// reported as such.
constexpr char kShortOptions[] = "+:s:m:S:hV";

// Each long option returns the letter of its short form, so both spellings reach the same branch
// in parse_options(). The row of nulls marks the end for getopt_long.
constexpr option kLongOptions[] = {
    {"socket", required_argument, nullptr, 's'}, {"music", required_argument, nullptr, 'm'},
    {"seed", required_argument, nullptr, 'S'},   {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},      {nullptr, 0, nullptr, 0},
};

uint32_t parse_seed(const std::string& text) {
    uint32_t seed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
    // Both tests are needed. from_chars() reports "abc", "-1" and the too large 4294967296 as
    // errors, but it accepts "12x" as 12 and stops at the x, which shows only in the end pointer.
    if (error != std::errc() || end != text.data() + text.size()) {
        throw StartError("--seed wants a number from 0 to 4294967295, not '" + text + "'",
                         kExitUsage);
    }
    return seed;
}

}  // namespace

Options parse_options(const std::vector<std::string>& arguments) {
    // getopt_long takes the words as a main() would.
    std::string program = "zuzov-sim";
    // getopt_long wants writable char pointers, so it gets copies. The vector must not change size
    // after the pointers are taken, or they would dangle.
    std::vector<std::string> words = arguments;
    std::vector<char*> argv = {program.data()};
    for (std::string& word : words) argv.push_back(word.data());
    // The closing null pointer is part of the argv convention but is not counted in argc.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(argv.size() - 1);

    Options options;
    optind = 0;  // a fresh scan, also when called again
    opterr = 0;  // our own messages
    for (int which;
         (which = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr)) != -1;) {
        // For a missing value getopt_long returns ':' and leaves the option's letter in optopt, so
        // the message can still name the option.
        const std::string name = os::option_name(kLongOptions, which == ':' ? optopt : which);
        switch (which) {
            case 'h':
                // The scan goes on after this, so a bad option later on the line is still reported
                // instead of the help being shown.
                options.help = true;
                continue;
            case 'V':
                options.version = true;
                continue;
            case '?':
                throw StartError(
                    "unknown option '" + os::unknown_option(argc, argv.data()) + "' (see --help)",
                    kExitUsage);
            case ':':
                throw StartError(name + " needs a value (see --help)", kExitUsage);
        }
        // Only s, m and S get this far, and all three require a value, so optarg is set. When an
        // option is repeated, the last value wins.
        const std::string value = optarg;
        // getopt_long accepts "--socket=" as having a value, an empty one, so that case is caught
        // here.
        if (value.empty()) throw StartError(name + " needs a value (see --help)", kExitUsage);
        if (which == 's') options.socket = value;
        if (which == 'm') options.music = value;
        if (which == 'S') options.seed = parse_seed(value);
    }
    // Scanning stops at the first word that is not an option, and optind is then its index.
    if (optind < argc) {
        throw StartError("unexpected argument '" + std::string(argv[optind]) + "' (see --help)",
                         kExitUsage);
    }
    return options;
}

// The default socket macro is a string literal placed between two raw strings, and the compiler
// joins the three. The second raw string therefore begins with the parenthesis that closes
// "(default".
const char* const kHelp = R"(Usage: zuzov-sim [-s PATH] [-m DIR] [-S N]

A simulated player daemon for the TOLVANEX bridge and client library. It serves
whole 536-byte request records on an AF_UNIX stream socket, any number of
connections at once, and plays a pretend catalogue in real time (no sound).

Options:
  -s, --socket PATH  listen on PATH (default )" ZUZOV_SIM_DEFAULT_SOCKET R"()
  -m, --music DIR    each subfolder of DIR holding audio files (.mp3 .ogg
                     .oga .flac .wav .m4a .aac .opus .wma) is a list, each
                     such file a track. "03 - Artist - Title.mp3" names the artist and
                     title; the duration is estimated from the file size at
                     128 kbit/s. Without it, a built-in catalogue of three
                     lists is used.
  -S, --seed N       seed of the random choices, to make them repeatable
  -h, --help         this text
  -V, --version      the version

Long options may be abbreviated (--sock) and take their value after '='
(--seed=7); short ones may join theirs (-S7).

The socket: a stale socket file (one nobody answers on) is removed and taken
over, and so is an empty regular file of the program's own user; it refuses to
start when a daemon already answers on PATH, or when PATH is anything else that
is not a socket (named with its owner, and left alone). SIGINT or SIGTERM ends it cleanly and
removes its socket. Once listening it prints one line "zuzov-sim: ... on PATH".

What the serial commands show:
  NUMLIST, PLST n         the number of lists, the name of list n
  NUMTRACK n              the number of tracks of list n (-1: no such list)
  TRACKINFO l t           title|artist|duration in seconds|album|file path of
                          track t of list l (the path is what PLAYFILE accepts)
  PLAY l t s              plays track t of list l from second s
  PLAYFILE path s         plays a catalogue file or any existing file from second s
  STOP, STATUS            STATUS shows the volume (0-100, start 50) first, then
                          list, track and position in seconds, or the file path
  RANDOFF/RANDDISK/RANDALL  next track in list order / random in the list /
                          random from any list
  MODE 0/1/2/3            at a track's end: go on and stop after the list's last
                          track / repeat the list / repeat the track / stop
  GETREV                  the simulator's revision text
A failed request (no such list, track or file) replies status 101, a request
that is not possible now (a position outside the track, pausing while stopped)
102, an unknown request code 103. docs/simulator.md lists every request code.

Exit status: 0 after SIGINT/SIGTERM, 1 start-up failure (unreadable music
folder, socket trouble), 2 bad options, 3 a daemon already answers on PATH.
)";

}  // namespace simulator

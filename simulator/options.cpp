#include "options.h"

#include <charconv>

#include "listener.h"

namespace simulator {
namespace {

uint32_t parse_seed(const std::string& text) {
    uint32_t seed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
    if (error != std::errc() || end != text.data() + text.size()) {
        throw StartError("--seed wants a number from 0 to 4294967295, not '" + text + "'",
                         kExitUsage);
    }
    return seed;
}

}  // namespace

Options parse_options(const std::vector<std::string>& arguments) {
    Options options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option == "--help" || option == "-h") {
            options.help = true;
            continue;
        }
        if (option != "--socket" && option != "--music" && option != "--seed") {
            throw StartError("unknown option '" + option + "' (see --help)", kExitUsage);
        }
        if (i + 1 == arguments.size() || arguments[i + 1].empty()) {
            throw StartError(option + " needs a value (see --help)", kExitUsage);
        }
        const std::string& value = arguments[++i];
        if (option == "--socket") options.socket = value;
        if (option == "--music") options.music = value;
        if (option == "--seed") options.seed = parse_seed(value);
    }
    return options;
}

const char* const kHelp = R"(Usage: zuzov-sim [--socket PATH] [--music DIR] [--seed N]

A simulated player daemon for the TOLVANEX bridge and client library. It serves
whole 536-byte request records on an AF_UNIX stream socket, any number of
connections at once, and plays a pretend catalogue in real time (no sound).

Options:
  --socket PATH  listen on PATH (default )" ZUZOV_SIM_DEFAULT_SOCKET R"()
  --music DIR    each subfolder of DIR holding audio files (.mp3 .ogg .oga .flac
                 .wav .m4a .aac .opus .wma) is a list, each such file a track.
                 "03 - Artist - Title.mp3" names the artist and title; the
                 duration is estimated from the file size at 128 kbit/s.
                 Without it, a built-in catalogue of three lists is used.
  --seed N       seed of the random choices, to make them repeatable
  --help, -h     this text

The socket: a stale socket file (one nobody answers on) is removed and taken
over; the program refuses to start when a daemon already answers on PATH, or
when PATH is something other than a socket. SIGINT or SIGTERM ends it cleanly and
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

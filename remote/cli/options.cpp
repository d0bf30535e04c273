// SPDX-License-Identifier: MIT
#include "options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "os/long_options.h"
#include "serial_line/line_speeds.h"

namespace remote {
namespace {

// Options without a short name of their own.
constexpr int kBannerOption = 256;

// Short names in getopt's spelling: '+' stops at the first command, ':' reports
// a missing value as such.
constexpr char kShortOptions[] = "+:d:r:s:f:t:bnxhV";

// A null flag makes getopt_long return the last member, so --device and -d reach the same case.
// The zero entry marks the end of the table.
constexpr option kLongOptions[] = {
    {"device", required_argument, nullptr, 'd'},
    {"run", required_argument, nullptr, 'r'},
    {"speed", required_argument, nullptr, 's'},
    {"framing", required_argument, nullptr, 'f'},
    {"timeout", required_argument, nullptr, 't'},
    {"banner", no_argument, nullptr, kBannerOption},
    {"no-banner", no_argument, nullptr, 'n'},
    {"hex", no_argument, nullptr, 'x'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// The whole text has to be one number: an empty text, a leading blank or plus sign, a tail as in
// "9600x" and a value outside int all give nothing. "-5" is read as a number and left to the
// caller to refuse.
std::optional<int> whole_number(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "300 1200 ... 115200", from the one table of line speeds.
std::string speed_list() {
    std::string list;
    for (const serial_line::LineSpeed& speed : serial_line::kLineSpeeds) {
        if (!list.empty()) list += ' ';
        list += std::to_string(speed.bits_per_second);
    }
    return list;
}

// Rounds to whole milliseconds before the range check: "2.5" gives 2500, while "0.0004" becomes 0
// and is refused as below the shortest timeout.
std::optional<std::chrono::milliseconds> timeout_of(const std::string& text) {
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    // strtod leaves end at the first character it did not use, so the tail in "5s" is refused. It
    // also accepts "inf" and "nan", which cannot be turned into milliseconds.
    if (text.empty() || *end != '\0' || !std::isfinite(seconds)) return std::nullopt;
    const std::chrono::milliseconds timeout(std::llround(seconds * 1000));
    if (timeout < kShortestTimeout || timeout > kLongestTimeout) return std::nullopt;
    return timeout;
}

// Sets the option `which` from `value`; an error text, or "".
std::string take(Options& options, int which, const std::string& value) {
    const std::string wants = os::option_name(kLongOptions, which) + " wants ";
    const std::string not_this = ", not '" + value + "'";
    switch (which) {
        case 'd':
            options.device = value;
            // An empty path must not get through, because parse_options takes an empty device for
            // an option that was not given.
            return value.empty() ? wants + "a path" : "";
        case 'r':
            options.run = value;
            return value.empty() ? wants + "a command" : "";
        case 's':
            options.speed = whole_number(value);
            // Only speeds that have a constant pass, which lets Line::device dereference
            // speed_constant without a check.
            if (options.speed && serial_line::speed_constant(*options.speed)) return "";
            return wants + "one of " + speed_list() + not_this;
        case 'f': {
            const std::optional<int> framing = whole_number(value);
            if (framing && (*framing == 0 || *framing == 1)) {
                options.framing = *framing;
                return "";
            }
            return wants + "0 or 1" + not_this;
        }
        case 't':
            if (const std::optional<std::chrono::milliseconds> timeout = timeout_of(value)) {
                options.timeout = *timeout;
                return "";
            }
            return wants + "a number of seconds from 0.001 to 86400" + not_this;
    }
    return "";
}

}  // namespace

Parsed parse_options(int argc, char** argv) {
    Parsed parsed;
    Options& options = parsed.options;
    // Stays empty unless --banner or --no-banner is given, and the last of them wins. The default
    // has to wait for the end of the scan because it depends on --run, which may come later.
    std::optional<bool> banner;
    optind = 0;  // a fresh scan, also when called again
    opterr = 0;  // our own messages
    for (int which; parsed.error.empty() && (which = getopt_long(argc, argv, kShortOptions,
                                                                 kLongOptions, nullptr)) != -1;) {
        switch (which) {
            case kBannerOption:
                banner = true;
                break;
            case 'n':
                banner = false;
                break;
            case 'x':
                options.hex = true;
                break;
            case 'h':
                options.help = true;
                break;
            case 'V':
                options.version = true;
                break;
            case ':':
                parsed.error =
                    os::option_name(kLongOptions, optopt) + " needs a value (see --help)";
                break;
            case '?':
                parsed.error =
                    "unknown option '" + os::unknown_option(argc, argv) + "' (see --help)";
                break;
            default:
                parsed.error = take(options, which, optarg);
        }
    }
    // After an error the scan may have stopped midway, so what follows optind cannot be taken for
    // commands.
    if (!parsed.error.empty()) return parsed;
    // The scan stopped at the first word that is not an option, so a later word starting with '-'
    // is kept as a command.
    options.commands.assign(argv + optind, argv + argc);
    // Help and version need no line, so they work without --device or --run.
    if (options.help || options.version) return parsed;
    // Equal results mean that both are missing or both are given, and either is an error.
    if (options.device.empty() == options.run.empty()) {
        parsed.error = "give either --device PATH or --run COMMAND (see --help)";
    }
    // With neither banner option, --run gives true and --device gives false.
    options.wait_for_banner = banner.value_or(!options.run.empty());
    return parsed;
}

const char* const kVersion = "tolvanex-remote " TOLVANEX_VERSION "\n";

// The raw string is interrupted for speed_list() so that the text shows the same speeds that take
// accepts.
std::string help_text() {
    return R"(Usage: tolvanex-remote (--device PATH | --run COMMAND) [OPTION]... [COMMAND]...

Plays the remote device of a TOLVANEX bridge: sends each COMMAND given (or,
with none, each line of standard input) as one command line, and prints the
text of each reply, one a line. Commands that get no reply (PLAY, PLAYFILE,
STOP, RANDOFF, RANDALL, RANDDISK, MODE) print nothing. On a terminal, with no
COMMAND given, it prompts for commands, with line editing and a history
(~/.tolvanex-remote_history, or $TOLVANEX_REMOTE_HISTORY; empty: none kept):
Ctrl-C drops the line being typed, Ctrl-D ends the session. On a terminal,
control bytes in a reply are shown as \xNN; piped, a reply is printed byte
for byte.

The line:
  -d, --device PATH     the serial device the bridge is on; the line is put
                        in raw mode
  -r, --run COMMAND     start COMMAND (run by /bin/sh) with a pseudo-terminal
                        of its own as standard input and output, set up as the
                        deployed serial line (contrib/serial-line.stty), and
                        end it afterwards
  -s, --speed BPS       the device's speed, one of
                        )" +
           speed_list() +
           R"(
                        (default: left as it is)
  -f, --framing N       the bridge's reply framing (serial_protocol_version):
                        0 text CR LF, 1 length, text, checksum, CR LF
                        (default 0)

The session:
  -t, --timeout SECONDS how long to wait for the banner and for each reply,
                        from 0.001 (fractions allowed) to 86400 (default 5)
      --banner          wait for the bridge's banner first (the default with
                        --run; with --device, for a bridge that starts now)
  -n, --no-banner       do not wait for the banner (the default with --device:
                        a bridge already running sent it when it started)
  -x, --hex             show every byte received, frame by frame with the
                        frame's verdict, and every command sent, in hex on
                        standard error
  -h, --help            this text
  -V, --version         the version

In framing 1 a reply of 10 or 13 characters arrives with a blank added; it is
printed as it came. A banner during the session means the bridge restarted:
it is reported on standard error and the session goes on; a reply that was
due then is reported as lost. A reply that does not come within the timeout,
a frame with a bad checksum, bytes that are not a frame (the framing named
when it looks like the other one), a reply no command asked for, or a line
that closes ends the session with a message on standard error (typed on a
terminal, the message is shown and the next command is read).

Exit status: 0 when every reply came whole, 1 when the session failed or a
reply was lost (also when the bridge reports that it cannot reach the player
daemon), 2 for wrong options or a command line the bridge would not read as
one command.
)";
}

}  // namespace remote

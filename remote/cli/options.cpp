#include "options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "line.h"

namespace remote {
namespace {

struct Flag {
    char short_name;
    std::string_view long_name;
    bool Options::*value;
};

constexpr Flag kFlags[] = {
    {'n', "--no-banner", &Options::no_banner},
    {'x', "--hex", &Options::hex},
    {'h', "--help", &Options::help},
    {'V', "--version", &Options::version},
};

enum class Valued { device, run, speed, framing, timeout };

struct ValuedOption {
    char short_name;
    std::string_view long_name;
    Valued which;  // cppcheck-suppress unusedStructMember ; read through a found row
};

constexpr ValuedOption kValued[] = {
    {'d', "--device", Valued::device},   {'r', "--run", Valued::run},
    {'s', "--speed", Valued::speed},     {'f', "--framing", Valued::framing},
    {'t', "--timeout", Valued::timeout},
};

bool names(std::string_view word, char short_name, std::string_view long_name) {
    return word == long_name || (word.size() == 2 && word[0] == '-' && word[1] == short_name);
}

std::optional<int> whole_number(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Sets the option `which` from `value`; an error text, or "".
std::string take(Options& options, Valued which, std::string_view name, const std::string& value) {
    switch (which) {
        case Valued::device:
            options.device = value;
            return "";
        case Valued::run:
            options.run = value;
            return "";
        case Valued::speed:
            options.speed = whole_number(value);
            if (options.speed && speed_constant(*options.speed)) return "";
            return std::string(name) +
                   " wants one of 300 1200 2400 4800 9600 19200 38400 57600 115200, not '" + value +
                   "'";
        case Valued::framing: {
            const std::optional<int> framing = whole_number(value);
            if (framing && (*framing == 0 || *framing == 1)) {
                options.framing = *framing;
                return "";
            }
            return std::string(name) + " wants 0 or 1, not '" + value + "'";
        }
        case Valued::timeout: {
            char* end = nullptr;
            const double seconds = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || !(seconds > 0) || seconds > 86400) {
                return std::string(name) + " wants a number of seconds, not '" + value + "'";
            }
            options.timeout = std::chrono::milliseconds(std::lround(seconds * 1000));
            return "";
        }
    }
    return "";
}

// The option at argv[i], with its value (which may be the next word); false
// when it is none of ours.
bool take_option(Parsed& parsed, int argc, char** argv, int& i) {
    const std::string word = argv[i];
    for (const Flag& flag : kFlags) {
        if (!names(word, flag.short_name, flag.long_name)) continue;
        parsed.options.*flag.value = true;
        return true;
    }
    const size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const auto* option =
        std::find_if(std::begin(kValued), std::end(kValued),
                     [&](const ValuedOption& o) { return names(name, o.short_name, o.long_name); });
    if (option == std::end(kValued)) return false;
    if (equals == std::string::npos && i + 1 == argc) {
        parsed.error = name + " needs a value (see --help)";
        return true;
    }
    const std::string value = equals == std::string::npos ? argv[++i] : word.substr(equals + 1);
    parsed.error = take(parsed.options, option->which, name, value);
    return true;
}

}  // namespace

Parsed parse_options(int argc, char** argv) {
    Parsed parsed;
    int i = 1;
    for (; i < argc && parsed.error.empty(); ++i) {
        const std::string_view word = argv[i];
        if (word == "--") {
            ++i;
            break;
        }
        if (word.size() < 2 || word[0] != '-') break;  // the first command
        if (!take_option(parsed, argc, argv, i)) {
            parsed.error = "unknown option '" + std::string(word) + "' (see --help)";
        }
    }
    if (!parsed.error.empty()) return parsed;
    Options& options = parsed.options;
    options.commands.assign(argv + i, argv + argc);
    if (options.help || options.version) return parsed;
    if (options.device.empty() == options.run.empty()) {
        parsed.error = "give either --device PATH or --run COMMAND (see --help)";
    }
    return parsed;
}

const char* const kVersion = "tolvanex-remote " TOLVANEX_VERSION "\n";

const char* const kHelp =
    R"(Usage: tolvanex-remote (--device PATH | --run COMMAND) [OPTION]... [COMMAND]...

Plays the remote device of a TOLVANEX bridge: sends each COMMAND given (or,
with none, each line of standard input) as one command line, and prints the
text of each reply, one a line. Commands that get no reply (PLAY, PLAYFILE,
STOP, RANDOFF, RANDALL, RANDDISK, MODE) print nothing.

The line:
  -d, --device PATH     the serial device the bridge is on; the line is put
                        in raw mode
  -r, --run COMMAND     start COMMAND (run by /bin/sh) with a pseudo-terminal
                        of its own as standard input and output, set up as a
                        serial line for the bridge, and end it afterwards
  -s, --speed BPS       the device's speed: 300 1200 2400 4800 9600 19200
                        38400 57600 115200 (default: left as it is)
  -f, --framing N       the bridge's reply framing (serial_protocol_version):
                        0 text CR LF, 1 length, text, checksum, CR LF
                        (default 0)

The session:
  -t, --timeout SECONDS how long to wait for the banner and for each reply
                        (default 5)
  -n, --no-banner       do not wait for the bridge's banner (on a device whose
                        bridge is already running)
  -x, --hex             show the bytes of each command sent and of each frame
                        received in hex, with the frame's verdict, on standard
                        error
  -h, --help            this text
  -V, --version         the version

In framing 1 a reply of 10 or 13 characters arrives with a blank added; it is
printed as it came. A reply that does not come within the timeout, a frame
with a bad checksum, a lost frame boundary, a reply no command asked for, or
a line that closes ends the session with a message on standard error.

Exit status: 0 when every reply came whole, 1 when the session failed (also
when the bridge reports that it cannot reach the player daemon), 2 for wrong
options or a command line the bridge would not read as one command.
)";

}  // namespace remote

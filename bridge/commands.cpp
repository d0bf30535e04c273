// SPDX-License-Identifier: MIT
#include "commands.h"

#include <algorithm>

#include "decimal.h"
#include "serial_line/line_texts.h"
#include "tolvanex/daemon_client.h"

namespace bridge {
namespace {

constexpr size_t kNotFound = std::string_view::npos;

// ---- Reading the arguments. `at` is where they start: right behind the word
// when it ends with its blank ("PLAY "), else one past the character behind it.

constexpr size_t arguments_at(std::string_view word) {
    return word.ends_with(' ') ? word.size() : word.size() + 1;
}

// The number read from the first blank at or after `from`; 0 when there is none.
int32_t decimal_after_blank(std::string_view line, size_t from, size_t* blank_at = nullptr) {
    const size_t blank = from < line.size() ? line.find(' ', from) : kNotFound;
    if (blank_at) *blank_at = blank;
    return blank == kNotFound ? 0 : decimal_at(line, blank);
}

Arguments no_arguments(std::string_view /*line*/, size_t /*at*/) { return {}; }

Arguments one_number(std::string_view line, size_t at) { return {{decimal_at(line, at)}, {}}; }

// The second number from the first blank after the first number's first character.
Arguments two_numbers(std::string_view line, size_t at) {
    return {{decimal_at(line, at), decimal_after_blank(line, at + 1)}, {}};
}

// Each later number from the blank at or after where the one before it starts.
Arguments three_numbers(std::string_view line, size_t at) {
    size_t blank = 0;
    const int32_t first = decimal_at(line, at);
    const int32_t second = decimal_after_blank(line, at, &blank);
    const int32_t third = blank == kNotFound ? 0 : decimal_after_blank(line, blank + 1);
    return {{first, second, third}, {}};
}

// The line is cut at its last blank: the path before it, the number after it.
// With no blank but the one after the word, the number is read from the path
// itself and the path is the rest of the line, without its line end.
Arguments path_and_number(std::string_view line, size_t at) {
    const size_t last_blank = line.rfind(' ');
    if (last_blank != kNotFound && last_blank >= at) {
        return {{decimal_at(line, last_blank + 1)}, line.substr(at, last_blank - at)};
    }
    std::string_view path = line.substr(std::min(at, line.size()));
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.remove_suffix(1);
    return {{decimal_at(line, at)}, path};
}

// ---- The requests.

Results count_lists(const Arguments& /*args*/, BridgeState& /*state*/) {
    return {{}, {get_list_count()}};
}
Results list_text(const Arguments& args, BridgeState& /*state*/) {
    return {{get_list_text(args.numbers[0])}, {}};
}
Results count_tracks(const Arguments& args, BridgeState& /*state*/) {
    return {{}, {get_track_count(args.numbers[0])}};
}

// TRACKINFO <position> <list>: the bridge keeps the first number as its
// position and the second as its list (what STATUS shows when the daemon no
// longer answers). The requests get the two in the line's order, in the fields
// their prototypes call list and track: those names are the library's, what
// the fields mean is the daemon's, so nothing is swapped on the way.
Results track_details(const Arguments& args, BridgeState& state) {
    const int32_t first = args.numbers[0];
    const int32_t second = args.numbers[1];
    state.position = first;
    state.list = second;
    Results results;
    // Issued one by one: the daemon sees them in this order.
    results.texts[0] = text_query_6(first, second);
    results.texts[1] = text_query_7(first, second);
    results.numbers[0] = value_query_16(first, second);
    results.texts[2] = text_query_14(first, second);
    results.texts[3] = text_query_5(first, second);
    return results;
}

Results play_track(const Arguments& args, BridgeState& state) {
    state.list = args.numbers[0];
    state.track = args.numbers[1];
    state.position = args.numbers[2];
    play(state.list, state.track, state.position);
    return {};
}

Results play_path(const Arguments& args, BridgeState& state) {
    state.list = args.numbers[0];
    std::array<char, DAEMON_TEXT_SIZE> text{};
    args.path.copy(text.data(), text.size() - 1);
    play_file(text.data(), state.list);
    return {};
}

Results report_status(const Arguments& /*args*/, BridgeState& state) {
    state.path[0] = '\0';
    const int result = get_status(&state.list, &state.track, &state.position, state.path);
    return {{}, {result, value_query_52()}};  // volume asked after the status
}

Results revision(const Arguments& /*args*/, BridgeState& /*state*/) {
    return {{get_revision()}, {}};
}

// MODE 1 to 3 choose their own request; any other number the first.
Results choose_mode(const Arguments& args, BridgeState& state) {
    constexpr int (*kModes[])() = {mode_0, mode_1, mode_2, mode_3};
    state.list = args.numbers[0];
    kModes[state.list >= 1 && state.list <= 3 ? state.list : 0]();
    return {};
}

// The commands with neither arguments nor results: one operation each.
template <int (*operation)()>
Results only(const Arguments& /*args*/, BridgeState& /*state*/) {
    operation();
    return {};
}
template <int (*operation)(int32_t), int32_t value>
Results only(const Arguments& /*args*/, BridgeState& /*state*/) {
    operation(value);
    return {};
}

// ---- The replies: the results in their places, as the printf-style formats
// "%i", "%s", "%s|%s|%i|%s|%s" and the STATUS ones give them; outside text is
// only ever a piece.

// A text result that the daemon did not give is shown as "(null)".
std::string_view shown(const char* text) { return text ? text : "(null)"; }

size_t number_reply(const Results& results, const BridgeState& /*state*/, ReplyText& out) {
    return compose(out, results.numbers[0]);
}
size_t text_reply(const Results& results, const BridgeState& /*state*/, ReplyText& out) {
    return compose(out, shown(results.texts[0]));
}
size_t track_reply(const Results& results, const BridgeState& /*state*/, ReplyText& out) {
    const auto& texts = results.texts;
    return compose(out, shown(texts[0]), "|", shown(texts[1]), "|", results.numbers[0], "|",
                   shown(texts[2]), "|", shown(texts[3]));
}

// S: stopped (get_status gave 0), P: playing a list's track, F: playing a file.
size_t status_reply(const Results& results, const BridgeState& state, ReplyText& out) {
    const auto [result, volume] = results.numbers;
    const bool names_track = state.list > 0 && state.track > 0;
    if (!names_track && result == 0) return compose(out, "S ", volume, " 0 0 0");
    if (!names_track)
        return compose(out, "F ", volume, " ", shown(state.path), " ", state.position);
    return compose(out, result == 0 ? "S " : "P ", volume, " ", state.list, " ", state.track, " ",
                   state.position);
}

// ---- The table.

struct Command {
    std::string_view word;  // matched against the line's start, letter case ignored
    Arguments (*read)(std::string_view line, size_t at);
    Results (*requests)(const Arguments& args, BridgeState& state);
    int request_count;
    size_t (*reply)(const Results& results, const BridgeState& state, ReplyText& out);  // or none
};

// First match wins, so the order matters.
constexpr Command kCommands[] = {
    {"NUMLIST", no_arguments, count_lists, 1, number_reply},
    {"PLST", one_number, list_text, 1, text_reply},
    {"NUMTRACK", one_number, count_tracks, 1, number_reply},
    {"TRACKINFO", two_numbers, track_details, 5, track_reply},
    {"PLAY ", three_numbers, play_track, 1, nullptr},
    {"PLAYFILE ", path_and_number, play_path, 1, nullptr},
    {"STOP", no_arguments, only<stop>, 1, nullptr},
    {"STATUS", no_arguments, report_status, 2, status_reply},
    {"RANDOFF", no_arguments, only<rand_off>, 1, nullptr},
    {"RANDALL", no_arguments, only<rand_all, 0>, 1, nullptr},
    {"RANDDISK", no_arguments, only<rand_disk, 0>, 1, nullptr},
    {"GETREV", no_arguments, revision, 1, text_reply},
    {"MODE", one_number, choose_mode, 1, nullptr},
};

using Summaries = std::array<CommandSummary, std::size(kCommands)>;

constexpr Summaries summarised() {
    Summaries summaries{};
    for (size_t i = 0; i < summaries.size(); ++i) {
        const Command& command = kCommands[i];
        summaries[i] = {command.word, command.reply != nullptr, command.request_count};
    }
    return summaries;
}

constexpr Summaries kSummaries = summarised();

constexpr std::string_view kInvalid = TOLVANEX_INVALID_COMMAND;

bool starts_with_word(std::string_view line, std::string_view word) {
    if (line.size() < word.size()) return false;
    return std::equal(word.begin(), word.end(), line.begin(), [](char w, char c) {
        return w == ((c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c);
    });
}

const Command* command_of(const ParsedLine& parsed) {
    return parsed.command < 0 ? nullptr : &kCommands[parsed.command];
}

// In framing 0 the frame ends at the first line end: a reply must hold none.
void keep_on_one_line(std::span<char> text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
}

// Process-wide so that serving costs no stack beyond a few words.
ReplyText reply_text;

}  // namespace

std::span<const CommandSummary> serial_commands() { return kSummaries; }

ParsedLine parse_line(std::string_view line) {
    for (size_t i = 0; i < std::size(kCommands); ++i) {
        const Command& command = kCommands[i];
        if (!starts_with_word(line, command.word)) continue;
        return {static_cast<int>(i), command.read(line, arguments_at(command.word))};
    }
    return {};
}

Results issue(const ParsedLine& parsed, BridgeState& state) {
    const Command* command = command_of(parsed);
    return command ? command->requests(parsed.arguments, state) : Results{};
}

bool replies(const ParsedLine& parsed) {
    const Command* command = command_of(parsed);
    return command == nullptr || command->reply != nullptr;
}

size_t format_reply(const ParsedLine& parsed, const Results& results, const BridgeState& state,
                    int framing, ReplyText& out) {
    const Command* command = command_of(parsed);
    if (!command) return kInvalid.copy(out.data(), out.size());
    if (!command->reply) return 0;
    const size_t length = command->reply(results, state, out);
    if (frame_ends_at_line_end(framing)) keep_on_one_line({out.data(), length});
    return length;
}

void handle_command(std::string_view line, BridgeState& state, int framing) {
    const ParsedLine parsed = parse_line(line);
    const Results results = issue(parsed, state);
    if (!replies(parsed)) return;
    const size_t length = format_reply(parsed, results, state, framing, reply_text);
    send_reply(framing, {reply_text.data(), length});
}

}  // namespace bridge

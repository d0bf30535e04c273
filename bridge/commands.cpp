#include "commands.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "decimal.h"
#include "reply.h"
#include "tolvanex/daemon_client.h"

namespace bridge {
namespace {

// A text result that the daemon did not give is shown as "(null)".
const char* shown(const char* text) { return text ? text : "(null)"; }

bool starts_with_word(std::string_view line, std::string_view word) {
    if (line.size() < word.size()) return false;
    return std::equal(word.begin(), word.end(), line.begin(), [](char w, char c) {
        return w == ((c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c);
    });
}

// The number read from the first blank at or after `from`; 0 when there is none.
int32_t decimal_after_blank(std::string_view line, size_t from, size_t* blank_at = nullptr) {
    const size_t blank = from < line.size() ? line.find(' ', from) : std::string_view::npos;
    if (blank_at) *blank_at = blank;
    return blank == std::string_view::npos ? 0 : decimal_at(line, blank);
}

void numlist(std::string_view /*line*/, BridgeState& /*state*/) {
    reply_printf("%i", get_list_count());
}
void plst(std::string_view line, BridgeState& /*state*/) {
    reply_printf("%s", shown(get_list_text(decimal_at(line, 5))));
}
void numtrack(std::string_view line, BridgeState& /*state*/) {
    reply_printf("%i", get_track_count(decimal_at(line, 9)));
}

void trackinfo(std::string_view line, BridgeState& state) {
    const int32_t first = decimal_at(line, 10);
    const int32_t second = decimal_after_blank(line, 11);
    state.position = first;
    state.list = second;
    // Issued one by one: the daemon sees them in this order.
    const char* title = shown(text_query_6(first, second));
    const char* artist = shown(text_query_7(first, second));
    const int32_t duration = value_query_16(first, second);
    const char* album = shown(text_query_14(first, second));
    const char* file = text_query_5(first, second);
    reply_printf("%s|%s|%i|%s|%s", title, artist, duration, album, shown(file));
}

void play_track(std::string_view line, BridgeState& state) {
    size_t blank = 0;
    state.list = decimal_at(line, 5);
    state.track = decimal_after_blank(line, 5, &blank);
    state.position = blank == std::string_view::npos ? 0 : decimal_after_blank(line, blank + 1);
    play(state.list, state.track, state.position);
}

// The line is cut at its last blank: the path before it, the number after it.
// With no blank but the one after the word, the number is read from the path
// itself and the path is the rest of the line, without its line end.
void play_file_command(std::string_view line, BridgeState& state) {
    constexpr size_t kPathStart = 9;
    const size_t last_blank = line.rfind(' ');
    std::string_view path;
    if (last_blank != std::string_view::npos && last_blank >= kPathStart) {
        path = line.substr(kPathStart, last_blank - kPathStart);
        state.list = decimal_at(line, last_blank + 1);
    } else {
        path = line.substr(std::min(kPathStart, line.size()));
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.remove_suffix(1);
        state.list = decimal_at(line, kPathStart);
    }
    std::array<char, DAEMON_TEXT_SIZE> text{};
    std::memcpy(text.data(), path.data(), std::min(path.size(), text.size() - 1));
    play_file(text.data(), state.list);
}

void stop_command(std::string_view /*line*/, BridgeState& /*state*/) { stop(); }

void status(std::string_view /*line*/, BridgeState& state) {
    state.path[0] = '\0';
    const int result = get_status(&state.list, &state.track, &state.position, state.path);
    const int32_t volume = value_query_52();
    const bool names_track = state.list > 0 && state.track > 0;
    if (result == 0 && names_track) {
        reply_printf("S %i %i %i %i", volume, state.list, state.track, state.position);
    } else if (result == 0) {
        reply_printf("S %i 0 0 0", volume);
    } else if (names_track) {
        reply_printf("P %i %i %i %i", volume, state.list, state.track, state.position);
    } else {
        reply_printf("F %i %s %i", volume, state.path, state.position);
    }
}

void randoff(std::string_view /*line*/, BridgeState& /*state*/) { rand_off(); }
void randall(std::string_view /*line*/, BridgeState& /*state*/) { rand_all(0); }
void randdisk(std::string_view /*line*/, BridgeState& /*state*/) { rand_disk(0); }
void getrev(std::string_view /*line*/, BridgeState& /*state*/) {
    reply_printf("%s", shown(get_revision()));
}

// MODE 1 to 3 choose their own request; any other number the first.
void mode(std::string_view line, BridgeState& state) {
    constexpr int (*kModes[])() = {mode_0, mode_1, mode_2, mode_3};
    state.list = decimal_at(line, 5);
    kModes[state.list >= 1 && state.list <= 3 ? state.list : 0]();
}

struct Command {
    std::string_view word;  // matched against the line's start, letter case ignored
    void (*serve)(std::string_view line, BridgeState& state);
};

// First match wins, so the order matters.
constexpr Command kCommands[] = {
    {"NUMLIST", numlist},     {"PLST", plst},         {"NUMTRACK", numtrack},
    {"TRACKINFO", trackinfo}, {"PLAY ", play_track},  {"PLAYFILE ", play_file_command},
    {"STOP", stop_command},   {"STATUS", status},     {"RANDOFF", randoff},
    {"RANDALL", randall},     {"RANDDISK", randdisk}, {"GETREV", getrev},
    {"MODE", mode},
};

}  // namespace

void handle_command(std::string_view line, BridgeState& state) {
    for (const Command& command : kCommands) {
        if (starts_with_word(line, command.word)) return command.serve(line, state);
    }
    reply_printf("Invalid command");
}

}  // namespace bridge

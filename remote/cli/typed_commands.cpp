// SPDX-License-Identifier: MIT
#include "typed_commands.h"

#include <fcntl.h>
#include <histedit.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "commands.h"
#include "os/unique_fd.h"

namespace remote {

struct TypedCommands::Editor {
    EditLine* line = nullptr;
    History* history = nullptr;
    HistEvent event{};
};

namespace {

constexpr int kHistorySize = 500;
// A history line as libedit writes it: a command (refused when longer than
// kMaxCommandLength) with each byte at most four characters long.
constexpr size_t kHistoryLineAtMost = 4 * kMaxCommandLength;
constexpr std::string_view kHistoryCookie = "_HiStOrY_V2_";

const char* prompt(EditLine* /*line*/) { return kPrompt; }

// Ctrl-C: what was typed is dropped and a fresh prompt comes on the next line,
// as in shells.
unsigned char discard_line(EditLine* line, int /*key*/) {
    const LineInfo* typed = el_line(line);
    static_cast<void>(std::fputs("^C\n", stdout));
    el_cursor(line, static_cast<int>(typed->lastchar - typed->cursor));
    el_deletestr(line, static_cast<int>(typed->lastchar - typed->buffer));
    return CC_REDISPLAY;
}

// The history file's lines as libedit reads them: its first line, then the
// last kHistorySize of the others no longer than kHistoryLineAtMost. A longer
// line is skipped as it is read, never held whole.
std::string bounded_history(std::FILE* file) {
    std::deque<std::string> kept;
    std::string line;
    bool too_long = false;
    const auto line_ends = [&] {
        if (!too_long) kept.push_back(line + '\n');
        if (kept.size() > kHistorySize + 1) kept.erase(kept.begin() + 1);
        line.clear();
        too_long = false;
    };
    std::array<char, 65536> chunk{};
    for (size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), file)) > 0;) {
        for (std::string_view rest(chunk.data(), n); !rest.empty();) {
            const size_t end = rest.find('\n');
            const std::string_view part = rest.substr(0, end);
            too_long = too_long || line.size() + part.size() > kHistoryLineAtMost;
            if (!too_long) line.append(part);
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
            line_ends();
        }
    }
    if (!line.empty() || too_long) line_ends();  // a last line without its line end
    std::string all;
    if (kept.empty() || kept.front() != std::string(kHistoryCookie) + '\n') return all;
    for (const std::string& entry : kept) all += entry;
    return all;
}

void load_history(History* kept, HistEvent& event, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "re");
    if (!file) return;
    const std::string lines = bounded_history(file);
    static_cast<void>(std::fclose(file));
    // libedit reads a history from a file by name only: the bounded copy
    // goes through a file in memory.
    const os::UniqueFd copy(memfd_create("tolvanex-remote history", MFD_CLOEXEC));
    if (lines.empty() || copy.get() < 0 ||
        write(copy.get(), lines.data(), lines.size()) != static_cast<ssize_t>(lines.size())) {
        return;
    }
    const std::string copy_path = "/proc/self/fd/" + std::to_string(copy.get());
    history(kept, &event, H_LOAD, copy_path.c_str());
}

// Written to a fresh file beside `path` (mode 0600) and renamed into place:
// a link at `path` is replaced, never followed, and a failed write leaves
// the old history whole.
void save_history(History* kept, HistEvent& event, const std::string& path) {
    std::string temporary = path + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return;
    std::FILE* file = fdopen(fd, "w");
    if (!file) {
        close(fd);
        unlink(temporary.c_str());
        return;
    }
    const bool written = history(kept, &event, H_SAVE_FP, file) >= 0;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
    }
}

}  // namespace

std::string default_history_file() {
    if (const char* chosen = std::getenv("TOLVANEX_REMOTE_HISTORY")) return chosen;
    const char* home = std::getenv("HOME");
    // With HOME unset or empty the result is "", so nothing is kept between runs.
    return home && *home ? std::string(home) + "/.tolvanex-remote_history" : "";
}

TypedCommands::TypedCommands(std::string history_file)
    : editor_(std::make_unique<Editor>()), history_file_(std::move(history_file)) {
    Editor& e = *editor_;
    e.history = history_init();
    history(e.history, &e.event, H_SETSIZE, kHistorySize);
    history(e.history, &e.event, H_SETUNIQUE, 1);
    if (!history_file_.empty()) load_history(e.history, e.event, history_file_);
    e.line = el_init("tolvanex-remote", stdin, stdout, stderr);
    el_set(e.line, EL_PROMPT, prompt);
    el_set(e.line, EL_EDITOR, "emacs");
    el_set(e.line, EL_SIGNAL, 1);  // the terminal is restored when a signal ends us
    el_set(e.line, EL_HIST, history, e.history);
    // Ctrl-C reaches the editor as a key while a command is typed; between
    // prompts it ends the session as ever.
    el_set(e.line, EL_SETTY, "-d", "-isig", nullptr);
    // The wide form keeps the names as given; the narrow one copies them and
    // never frees the copies.
    el_wset(e.line, EL_ADDFN, L"tolvanex-discard-line", L"Drop the line typed", discard_line);
    el_set(e.line, EL_BIND, "^C", "tolvanex-discard-line", nullptr);
    el_source(e.line, nullptr);  // the user's ~/.editrc
}

TypedCommands::~TypedCommands() {
    Editor& e = *editor_;
    if (!history_file_.empty()) save_history(e.history, e.event, history_file_);
    el_end(e.line);
    history_end(e.history);
}

bool TypedCommands::next(std::string& command) {
    Editor& e = *editor_;
    for (;;) {
        int count = 0;
        // The terminal in the editor's mode before el_gets shows the prompt:
        // a key typed as soon as the prompt is seen (Ctrl-D, Ctrl-C) would
        // otherwise still meet the terminal's own line editing, and be lost.
        el_set(e.line, EL_PREP_TERM, 1);
        const char* typed = el_gets(e.line, &count);
        if (!typed || count <= 0) {
            static_cast<void>(std::fputc('\n', stdout));  // the prompt's line ends
            return false;
        }
        command.assign(typed, static_cast<size_t>(count));
        while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) {
            command.pop_back();
        }
        if (!command.empty()) return true;
    }
}

void TypedCommands::remember(const std::string& command) {
    Editor& e = *editor_;
    history(e.history, &e.event, H_ENTER, command.c_str());
}

}  // namespace remote

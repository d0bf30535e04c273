// SPDX-License-Identifier: MIT
// TypedCommands without libedit (TOLVANEX_LINE_EDITING=OFF): the prompt, and
// the terminal's own line editing; no history.
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "typed_commands.h"

namespace remote {
namespace {

volatile sig_atomic_t interrupted = 0;

extern "C" void note_interrupt(int /*signal_number*/) { interrupted = 1; }

// While a command is typed, Ctrl-C interrupts the read (the terminal drops the
// line with the signal) instead of ending the session; the handler before is
// back once the command is read.
class InterruptsNoted {
  public:
    InterruptsNoted() {
        struct sigaction noting {};
        noting.sa_handler = note_interrupt;  // no SA_RESTART: the read returns
        sigemptyset(&noting.sa_mask);
        interrupted = 0;
        static_cast<void>(sigaction(SIGINT, &noting, &before_));
    }
    ~InterruptsNoted() { static_cast<void>(sigaction(SIGINT, &before_, nullptr)); }
    InterruptsNoted(const InterruptsNoted&) = delete;
    InterruptsNoted& operator=(const InterruptsNoted&) = delete;

  private:
    struct sigaction before_ {};
};

}  // namespace

struct TypedCommands::Editor {
    std::string unread;  // read past the last line end
};

std::string default_history_file() { return ""; }

TypedCommands::TypedCommands(std::string history_file)
    : editor_(std::make_unique<Editor>()), history_file_(std::move(history_file)) {}

TypedCommands::~TypedCommands() = default;

namespace {

void prompt(const char* before = "") {
    static_cast<void>(std::fputs(before, stdout));
    static_cast<void>(std::fputs(kPrompt, stdout));
    static_cast<void>(std::fflush(stdout));
}

// The next line of `unread` into `line`, without its line end; false when no
// whole line is there.
bool take_line(std::string& unread, std::string& line) {
    const size_t end = unread.find('\n');
    if (end == std::string::npos) return false;
    line = unread.substr(0, end);
    unread.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

}  // namespace

bool TypedCommands::next(std::string& command) {
    std::string& unread = editor_->unread;
    const InterruptsNoted noted;
    prompt();
    for (;;) {
        if (take_line(unread, command)) {
            if (!command.empty()) return true;
            prompt();
            continue;
        }
        std::array<char, 4096> chunk{};
        const ssize_t n = read(STDIN_FILENO, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) {
            if (interrupted) {
                interrupted = 0;
                unread.clear();
                prompt("\n");  // the terminal shows the ^C
            }
            continue;
        }
        if (n <= 0) {
            // The end of input (Ctrl-D): a line without its line end is the last.
            command.swap(unread);
            unread.clear();
            if (!command.empty()) return true;
            static_cast<void>(std::fputc('\n', stdout));  // the prompt's line ends
            return false;
        }
        unread.append(chunk.data(), static_cast<size_t>(n));
    }
}

void TypedCommands::remember(const std::string& /*command*/) {}

}  // namespace remote

// SPDX-License-Identifier: MIT
#include "typed_commands.h"

#include <histedit.h>

#include <cstdio>
#include <cstdlib>

namespace remote {

struct TypedCommands::Editor {
    EditLine* line = nullptr;
    History* history = nullptr;
    HistEvent event{};
};

namespace {

constexpr int kHistorySize = 500;

const char* prompt(EditLine* /*line*/) { return kPrompt; }

}  // namespace

std::string default_history_file() {
    if (const char* chosen = std::getenv("TOLVANEX_REMOTE_HISTORY")) return chosen;
    const char* home = std::getenv("HOME");
    return home && *home ? std::string(home) + "/.tolvanex-remote_history" : "";
}

TypedCommands::TypedCommands(std::string history_file)
    : editor_(std::make_unique<Editor>()), history_file_(std::move(history_file)) {
    Editor& e = *editor_;
    e.history = history_init();
    history(e.history, &e.event, H_SETSIZE, kHistorySize);
    history(e.history, &e.event, H_SETUNIQUE, 1);
    if (!history_file_.empty()) history(e.history, &e.event, H_LOAD, history_file_.c_str());
    e.line = el_init("tolvanex-remote", stdin, stdout, stderr);
    el_set(e.line, EL_PROMPT, prompt);
    el_set(e.line, EL_EDITOR, "emacs");
    el_set(e.line, EL_SIGNAL, 1);  // the terminal is restored when a signal ends us
    el_set(e.line, EL_HIST, history, e.history);
    el_source(e.line, nullptr);  // the user's ~/.editrc
}

TypedCommands::~TypedCommands() {
    Editor& e = *editor_;
    if (!history_file_.empty()) history(e.history, &e.event, H_SAVE, history_file_.c_str());
    el_end(e.line);
    history_end(e.history);
}

bool TypedCommands::next(std::string& command) {
    Editor& e = *editor_;
    for (;;) {
        int count = 0;
        const char* typed = el_gets(e.line, &count);
        if (!typed || count <= 0) {
            static_cast<void>(std::fputc('\n', stdout));  // the prompt's line ends
            return false;
        }
        command.assign(typed, static_cast<size_t>(count));
        while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) {
            command.pop_back();
        }
        if (command.empty()) continue;
        history(e.history, &e.event, H_ENTER, command.c_str());
        return true;
    }
}

}  // namespace remote

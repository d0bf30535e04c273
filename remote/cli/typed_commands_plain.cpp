// SPDX-License-Identifier: MIT
// TypedCommands without libedit (TOLVANEX_LINE_EDITING=OFF): the prompt, and
// the terminal's own line editing; no history.
#include <cstdio>
#include <iostream>

#include "typed_commands.h"

namespace remote {

struct TypedCommands::Editor {
    std::istream& in = std::cin;
};

std::string default_history_file() { return ""; }

TypedCommands::TypedCommands(std::string history_file) : history_file_(std::move(history_file)) {}

TypedCommands::~TypedCommands() = default;

bool TypedCommands::next(std::string& command) {
    for (;;) {
        static_cast<void>(std::fputs(kPrompt, stdout));
        static_cast<void>(std::fflush(stdout));
        if (!std::getline(editor_->in, command)) return false;
        if (!command.empty() && command.back() == '\r') command.pop_back();
        if (!command.empty()) return true;
    }
}

void TypedCommands::remember(const std::string& /*command*/) {}

}  // namespace remote

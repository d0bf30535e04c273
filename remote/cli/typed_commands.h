/* SPDX-License-Identifier: MIT */
// Commands typed by hand on a terminal: a prompt, line editing and a history
// kept between runs (libedit; a build without it gives the prompt alone). The
// history is bounded in entries and in line length, and saved by replacing
// its file, never by writing through a link.
#pragma once

#include <memory>
#include <string>

namespace remote {

class TypedCommands {
  public:
    // `history_file`: where the history is read from and saved to; empty:
    // none is kept.
    explicit TypedCommands(std::string history_file);
    ~TypedCommands();
    TypedCommands(const TypedCommands&) = delete;
    TypedCommands& operator=(const TypedCommands&) = delete;

    // The next command typed (empty lines skipped); false at the end of input
    // (Ctrl-D). Ctrl-C drops the line being typed.
    bool next(std::string& command);
    // Keeps an accepted command in the history (a refused one is not kept).
    void remember(const std::string& command);

  private:
    struct Editor;
    std::unique_ptr<Editor> editor_;
    std::string history_file_;
};

// The history file: $TOLVANEX_REMOTE_HISTORY when set (empty: none), else
// ~/.tolvanex-remote_history.
std::string default_history_file();

// The prompt shown before each command.
inline constexpr char kPrompt[] = "tolvanex> ";

}  // namespace remote

/* SPDX-License-Identifier: MIT */
// What the remote knows of the bridge's command set: which lines get a reply.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace remote {

// The longest command line the bridge reads as one command (a longer one is
// served as several commands).
inline constexpr size_t kMaxCommandLength = 1022;

// Whether the bridge answers `line` (a command without its line end). The
// bridge matches the command word at the start of the line, letter case
// ignored; every line that is not one of its commands without a reply gets
// one, "Invalid command" included.
bool expects_reply(std::string_view line);

// The command words that get no reply, spelt as the bridge's table spells
// them (a blank after the word where the bridge matches one).
std::span<const std::string_view> silent_words();

}  // namespace remote

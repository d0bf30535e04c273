// SPDX-License-Identifier: MIT
#include "commands.h"

#include <algorithm>

namespace remote {
namespace {

// The bridge's commands that send nothing back (checked against the bridge's
// table by tests/remote). No word that gets a reply starts with one of these
// or is the start of one, so the first word that matches decides, as in the
// bridge's own table.
constexpr std::string_view kSilentWords[] = {
    "PLAY ", "PLAYFILE ", "STOP", "RANDOFF", "RANDALL", "RANDDISK", "MODE",
};

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool starts_with_word(std::string_view line, std::string_view word) {
    return line.size() >= word.size() && std::equal(word.begin(), word.end(), line.begin(),
                                                    [](char w, char c) { return w == upper(c); });
}

}  // namespace

std::span<const std::string_view> silent_words() { return kSilentWords; }

bool expects_reply(std::string_view line) {
    return std::none_of(std::begin(kSilentWords), std::end(kSilentWords),
                        [&](std::string_view word) { return starts_with_word(line, word); });
}

}  // namespace remote

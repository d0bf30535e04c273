// SPDX-License-Identifier: MIT
// A whole settings file through settings_get: the answer matches the first
// matching line as the line parser reads it, the value is bounded and
// NUL-terminated, a failure leaves the caller's buffer alone, and a repeated
// question is answered from the cache even after the file has changed.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "settings.h"
#include "settings_line.h"

namespace {

constexpr size_t kValueSize = 512;
constexpr char kUntouched = '\x5a';

// The first input byte chooses the question; the rest is the file.
constexpr const char* kKeys[] = {"serial_port_speed", "serial_protocol_version", "a", "", "[x"};
constexpr const char* kSections[] = {nullptr, "", "serial", "a"};

struct Question {
    const char* section;
    const char* key;
};

// In the working folder, which the fuzz stage gives each target of its own: a
// run that ends at a finding or a time limit leaves nothing elsewhere.
constexpr const char* kSettingsPath = "settings_file.ini";

void write_file(std::string_view content) {
    FILE* file = std::fopen(kSettingsPath, "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(std::fwrite(content.data(), 1, content.size(), file) == content.size());
    FUZZ_CHECK(std::fclose(file) == 0);
}

// The answer read straight from the content: lines as fgets cuts them (at most
// 511 characters, a NUL ends the text), sections tracked, first match wins.
std::optional<std::string> expected_value(std::string_view content, const Question& question) {
    std::string section;
    while (!content.empty()) {
        size_t length = std::min(content.size(), settings::kMaxLineLength);
        const size_t newline = content.substr(0, length).find('\n');
        if (newline != std::string_view::npos) length = newline + 1;
        std::string_view line = content.substr(0, length);
        content.remove_prefix(length);
        line = line.substr(0, line.find('\0'));
        const settings::SettingsLine parsed = settings::parse_settings_line(line);
        if (parsed.kind == settings::LineKind::section) section = parsed.section;
        if (parsed.kind != settings::LineKind::key || parsed.key != question.key) continue;
        if (question.section && section != question.section) continue;
        return std::string(parsed.value);
    }
    return std::nullopt;
}

struct Answer {
    int result;
    std::array<char, kValueSize + 1> value;  // one guard byte behind the caller's room
};

Answer ask(const Question& question) {
    Answer answer{};
    answer.value.fill(kUntouched);
    answer.result = settings_get(kSettingsPath, question.section, question.key, answer.value.data(),
                                 kValueSize);
    FUZZ_CHECK(answer.value[kValueSize] == kUntouched);
    return answer;
}

bool untouched(const Answer& answer) {
    return std::all_of(answer.value.begin(), answer.value.end(),
                       [](char c) { return c == kUntouched; });
}

void check_answer(const Answer& answer, const std::optional<std::string>& expected) {
    if (!expected) {
        FUZZ_CHECK(answer.result == -2);
        FUZZ_CHECK(untouched(answer));
        return;
    }
    FUZZ_CHECK(answer.result == 0);
    const void* end = std::memchr(answer.value.data(), '\0', kValueSize);
    FUZZ_CHECK(end != nullptr);
    FUZZ_CHECK(std::string_view(answer.value.data()) == *expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Question question{kSections[(data[0] >> 4) % std::size(kSections)],
                            kKeys[(data[0] & 0x0f) % std::size(kKeys)]};
    const std::string_view content = fuzz::text_of(data + 1, size - 1);
    FUZZ_CHECK(settings_get(nullptr, nullptr, nullptr, nullptr, 0) == -1);  // cache emptied
    write_file(content);
    const std::optional<std::string> expected = expected_value(content, question);
    check_answer(ask(question), expected);

    // The same question again: from the cache, whatever the file says now.
    write_file("serial_port_speed=1\na=2\n=3\n[x=4\n");
    check_answer(ask(question), expected);
    FUZZ_CHECK(settings_get(kSettingsPath, question.section, question.key, nullptr, kValueSize) ==
               (expected ? 0 : -2));
    return 0;
}

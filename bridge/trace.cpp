// SPDX-License-Identifier: MIT
#include "trace.h"

#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "output.h"

namespace bridge {

bool trace_on = false;

namespace {

timespec started{};
unsigned events_written = 0;

constexpr size_t kPrefixRoom = 64;
// The widest note just fits: 5 characters, 20 digits of a 64-bit size, 6 characters and the NUL
// make 32.
constexpr size_t kNoteRoom = 32;
constexpr std::string_view kLastEvent = " (the trace stops here: event limit)\n";
// The prefix, every shown byte at its widest, the cut note and the line's end.
std::array<char, kPrefixRoom + 4 * kTraceShownBytes + kNoteRoom + kLastEvent.size()> trace_line;

// Unsigned throughout: the clock only moves on, and a signed division would
// bring a division helper of its own into the ARMv5 program.
unsigned long elapsed_milliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto seconds = static_cast<unsigned long>(now.tv_sec - started.tv_sec);
    return seconds * 1000 + static_cast<unsigned long>(now.tv_nsec) / 1000000 -
           static_cast<unsigned long>(started.tv_nsec) / 1000000;
}

size_t put_shown(char* out, unsigned char byte) {
    // The sizes 3 and 5 include snprintf's NUL, which the next piece overwrites.
    if (byte == '\\') return static_cast<size_t>(std::snprintf(out, 3, "\\\\"));
    if (byte >= 0x20 && byte < 0x7f) {
        *out = static_cast<char>(byte);
        return 1;
    }
    return static_cast<size_t>(std::snprintf(out, 5, "\\x%02x", byte));
}

}  // namespace

void trace_start() {
    const char* const setting = std::getenv("TOLVANEX_TRACE");
    trace_on = setting != nullptr && std::strcmp(setting, "1") == 0;
    clock_gettime(CLOCK_MONOTONIC, &started);
}

void trace_event(std::string_view direction, std::string_view bytes) {
    if (events_written >= kTraceEvents) return;
    const unsigned long ms = elapsed_milliseconds();
    char* const line = trace_line.data();
    size_t at = static_cast<size_t>(
        std::snprintf(line, kPrefixRoom, "tolvanex: trace %lu.%03lu %.*s ", ms / 1000, ms % 1000,
                      static_cast<int>(direction.size()), direction.data()));
    const std::string_view shown = bytes.substr(0, kTraceShownBytes);
    for (const char byte : shown) at += put_shown(line + at, static_cast<unsigned char>(byte));
    if (shown.size() < bytes.size()) {
        at += static_cast<size_t>(
            std::snprintf(line + at, kNoteRoom, " ... %zu bytes", bytes.size()));
    }
    const std::string_view end = ++events_written == kTraceEvents ? kLastEvent : "\n";
    std::memcpy(line + at, end.data(), end.size());
    write_all(STDERR_FILENO, {line, at + end.size()});
}

}  // namespace bridge

// SPDX-License-Identifier: MIT
// The line trace: each command line as received and each frame as sent, one
// line each on standard error, for an integrator looking into a remote that
// does not work. Off unless the environment has TOLVANEX_TRACE=1; when off, a
// traced event costs one test of a flag.
//
//   tolvanex: trace <seconds since start, 3 decimals> in <the line's bytes>
//   tolvanex: trace <s.mmm> out <the frame's bytes>
//
// Printable ASCII stays as it is, a backslash is shown as \\, every other byte
// as \xHH. Bounded: at most kTraceShownBytes of each line or frame are shown
// (a longer one ends in " ... <n> bytes"), and at most kTraceEvents lines are
// written in a run, the last of them saying that the trace stops there.
#pragma once

#include <cstddef>
#include <string_view>

namespace bridge {

inline constexpr size_t kTraceShownBytes = 256;
inline constexpr unsigned kTraceEvents = 10000;

// Reads TOLVANEX_TRACE and notes the start time; call once at start.
void trace_start();

// Whether the trace is on; written by trace_start only.
extern bool trace_on;

void trace_event(std::string_view direction, std::string_view bytes);

inline void trace_in(std::string_view line) {
    if (trace_on) [[unlikely]]
        trace_event("in", line);
}

inline void trace_out(std::string_view frame) {
    if (trace_on) [[unlikely]]
        trace_event("out", frame);
}

}  // namespace bridge

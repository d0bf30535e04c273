// SPDX-License-Identifier: MIT
// The short table that sums a benchmark run up: each measurement beside its
// floor, their ratio, its target and a verdict, then a legend of the verdicts.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace bench {

// Median seconds per iteration of each benchmark and, where it was repeated,
// the spread of its repetitions (standard deviation / mean), by name; the peak
// resident memory of the program and of the minimal program in KiB.
struct Results {
    std::map<std::string, double> seconds;
    std::map<std::string, double> spread;
    long program_kib = -1;
    long minimal_kib = -1;
    std::map<std::string, long> instructions;  // per command line, by instructions_name
};

// By how much one run differs from the next on a shared machine: a time
// within this of its floor cannot be told apart from the floor.
inline constexpr double kNoise = 0.10;

// How a row's ratio is judged.
enum class Judge {
    floor,  // against a lower bound: "at floor" within kNoise of it, "above floor" beyond,
            // either marked "(noisy)" when the repetitions spread wider than kNoise
    limit,  // against a target the ratio must not exceed: "met" or "missed"
    none,   // no target, shown for comparison
};

struct Row {
    std::string what;
    std::string measured;
    std::string floor;
    double ratio;
    double spread;  // of the measurement; -1 where none was taken
    Judge judge;
    double limit = 0;  // the target for Judge::limit
};

// Rows for every measurement present in `results`.
std::vector<Row> summarise(const Results& results);
void print_table(const std::vector<Row>& rows);
// The instruction counts, one line each.
void print_instructions(const Results& results);

// The whole-program cases: command word and the line sent. How many daemon
// requests each makes comes from the bridge's own catalogue.
struct CommandCase {
    const char* word;
    const char* line;
};
inline constexpr CommandCase kCommandCases[] = {
    {"NUMLIST", "NUMLIST\n"},
    {"STATUS", "STATUS\n"},
    {"TRACKINFO", "TRACKINFO 1 2\n"},
};

// The daemon requests one line of the command makes (the catalogue's count).
int requests_of(const CommandCase& command);
inline constexpr int kFramings[] = {0, 1};
inline constexpr const char* kLineNames[] = {"pipe", "pty"};

// Benchmark names shared by the registration and the table.
std::string program_name(const CommandCase& command, int framing, const char* line);
std::string line_floor_name(const char* line);
std::string instructions_name(const CommandCase& command, int framing);
inline constexpr char kRequestFloor[] = "request_floor";
inline constexpr char kStartupProgram[] = "startup/tolvanex";
inline constexpr char kStartupMinimal[] = "startup/minimal";
// The daemon's round trips between exec and the banner: connecting and registering.
inline constexpr int kStartupRoundTrips = 2;

}  // namespace bench

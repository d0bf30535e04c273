// The short table that sums a benchmark run up: each measurement beside its
// floor, their ratio, and the target the ratio must meet.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace bench {

// Median seconds per iteration of each benchmark, by name, and the peak
// resident memory of the program and of the minimal program in KiB.
struct Results {
    std::map<std::string, double> seconds;
    long program_kib = -1;
    long minimal_kib = -1;
};

struct Row {
    std::string what;
    std::string measured;
    std::string floor;
    double ratio;
    double target;  // the ratio must not exceed it; 0: no target, shown for comparison
};

// Rows for every measurement present in `results`.
std::vector<Row> summarise(const Results& results);
void print_table(const std::vector<Row>& rows);

// The whole-program cases: command word, daemon requests per command.
struct CommandCase {
    const char* word;
    const char* line;
    int requests;
};
inline constexpr CommandCase kCommandCases[] = {
    {"NUMLIST", "NUMLIST\n", 1},
    {"STATUS", "STATUS\n", 2},
    {"TRACKINFO", "TRACKINFO 1 2\n", 5},
};
inline constexpr int kFramings[] = {0, 1};
inline constexpr const char* kLineNames[] = {"pipe", "pty"};

// Benchmark names shared by the registration and the table.
std::string program_name(const CommandCase& command, int framing, const char* line);
std::string line_floor_name(const char* line);
inline constexpr char kRequestFloor[] = "request_floor";
inline constexpr char kStartupProgram[] = "startup/tolvanex";
inline constexpr char kStartupMinimal[] = "startup/minimal";
// The daemon's round trips between exec and the banner: connecting and registering.
inline constexpr int kStartupRoundTrips = 2;

}  // namespace bench

// SPDX-License-Identifier: MIT
#include "summary.h"

#include <cstdio>

#include "commands.h"

namespace bench {
namespace {

std::string microseconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
    return text;
}

// "-" for a negative fraction: none was taken.
std::string percent(double fraction) {
    if (fraction < 0) return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.1f %%", fraction * 100);
    return text;
}

std::string kib(long value) { return std::to_string(value) + " KiB"; }

// -1 stands for a benchmark without a result, such as one that was filtered out or stopped with an
// error; the callers test for it before they calculate.
double median_of(const Results& results, const std::string& name) {
    const auto found = results.seconds.find(name);
    return found == results.seconds.end() ? -1 : found->second;
}

// -1 when the benchmark was not repeated: percent shows it as "-", and verdict never calls it
// noisy, as it is below kNoise.
double spread_of(const Results& results, const std::string& name) {
    const auto found = results.spread.find(name);
    return found == results.spread.end() ? -1 : found->second;
}

}  // namespace

int requests_of(const CommandCase& command) {
    for (const bridge::CommandSummary& known : bridge::serial_commands()) {
        if (known.word == command.word) return known.requests;
    }
    // A word the catalogue does not have gives -1, which makes add_program_rows skip the command
    // rather than work out a floor from a wrong count.
    return -1;
}

namespace {

void add_program_rows(const Results& results, std::vector<Row>& rows) {
    const double request = median_of(results, kRequestFloor);
    for (const char* line : kLineNames) {
        const double line_floor = median_of(results, line_floor_name(line));
        for (const CommandCase& command : kCommandCases) {
            for (const int framing : kFramings) {
                const std::string name = program_name(command, framing, line);
                const double measured = median_of(results, name);
                const int requests = requests_of(command);
                // All four values are needed, so a run that filters out the request floor shows no
                // program rows at all.
                if (measured < 0 || line_floor < 0 || request < 0 || requests < 0) continue;
                // With a line floor of 10 us and two requests of 5 us each the floor is 20 us; a
                // measured 21 us then gives a ratio of 1.05.
                const double floor = line_floor + requests * request;
                rows.push_back({name, microseconds(measured), microseconds(floor), measured / floor,
                                spread_of(results, name), Judge::floor});
            }
        }
    }
}

void add_client_rows(const Results& results, std::vector<Row>& rows) {
    const double request = median_of(results, kRequestFloor);
    // These names must match the ones registered in benchmarks.cpp; a shape that is not found
    // there just loses its row.
    for (const char* shape : {"command", "value_query", "text_query", "status"}) {
        const std::string name = std::string("client/") + shape;
        const double measured = median_of(results, name);
        if (measured < 0 || request < 0) continue;
        rows.push_back({name, microseconds(measured), microseconds(request), measured / request,
                        spread_of(results, name), Judge::none});
    }
}

void add_startup_row(const Results& results, std::vector<Row>& rows) {
    const double program = median_of(results, kStartupProgram);
    const double minimal = median_of(results, kStartupMinimal);
    const double request = median_of(results, kRequestFloor);
    // minimal is a divisor below, so zero is refused as well.
    if (program < 0 || minimal <= 0 || request < 0) return;
    // The limit is divided by minimal because the ratio is. With minimal at 500 us and a request
    // at 10 us, 1020 us are allowed and the limit is 2.04.
    const double allowed = 2 * minimal + kStartupRoundTrips * request;
    rows.push_back({"startup to banner (floor: minimal C)", microseconds(program),
                    microseconds(minimal), program / minimal, spread_of(results, kStartupProgram),
                    Judge::limit, allowed / minimal});
}

void add_memory_row(const Results& results, std::vector<Row>& rows) {
    // A peak is -1 when a start or an exchange failed.
    if (results.program_kib <= 0 || results.minimal_kib <= 0) return;
    rows.push_back(
        {"peak RSS serving (floor: minimal C)", kib(results.program_kib), kib(results.minimal_kib),
         static_cast<double>(results.program_kib) / results.minimal_kib, -1, Judge::limit, 1.5});
}

std::string target_text(const Row& row) {
    if (row.judge == Judge::floor) return "floor";
    if (row.judge == Judge::none) return "-";
    char text[16];
    std::snprintf(text, sizeof text, "<= %.2f", row.limit);
    return text;
}

// A time row whose repetitions spread wider than the noise band is marked: its
// ratio can land on either side of the band by chance.
std::string verdict(const Row& row) {
    switch (row.judge) {
        case Judge::floor: {
            // With kNoise at 0.10 a ratio of 1.08 is at floor and 1.12 above it; a ratio below 1
            // also counts as at floor.
            const std::string seen = row.ratio <= 1 + kNoise ? "at floor" : "above floor";
            return row.spread > kNoise ? seen + " (noisy)" : seen;
        }
        case Judge::limit:
            return row.ratio <= row.limit ? "met" : "missed";
        case Judge::none:
            return "-";
    }
    // The cases above cover each Judge value; this return gives a value added later something to
    // show.
    return "-";
}

}  // namespace

// For example program/STATUS/framing1/pty. The results are keyed by this text, so registration and
// table must both build it here.
std::string program_name(const CommandCase& command, int framing, const char* line) {
    return std::string("program/") + command.word + "/framing" + std::to_string(framing) + "/" +
           line;
}

std::string line_floor_name(const char* line) { return std::string("line_floor/") + line; }

// Has no part for the line kind, since the instructions are counted through a pipe only.
std::string instructions_name(const CommandCase& command, int framing) {
    return std::string("instructions/") + command.word + "/framing" + std::to_string(framing);
}

std::vector<Row> summarise(const Results& results) {
    std::vector<Row> rows;
    // The order of these calls is the order of the rows in the table.
    add_program_rows(results, rows);
    add_startup_row(results, rows);
    add_memory_row(results, rows);
    add_client_rows(results, rows);
    return rows;
}

void print_table(const std::vector<Row>& rows) {
    // The column widths here must stay equal to those of the row format below.
    std::printf("\n%-38s %12s %7s %12s %7s %8s  %s\n", "measurement", "measured", "cv", "floor",
                "ratio", "target", "verdict");
    for (const Row& row : rows) {
        std::printf("%-38s %12s %7s %12s %7.3f %8s  %s\n", row.what.c_str(), row.measured.c_str(),
                    percent(row.spread).c_str(), row.floor.c_str(), row.ratio,
                    target_text(row).c_str(), verdict(row).c_str());
    }
    char noise[16];  // the band as a whole number
    std::snprintf(noise, sizeof noise, "%g %%", kNoise * 100);
    std::printf(
        "\nprogram rows: floor = line floor + requests x request floor, a lower bound by "
        "construction.\n"
        "at floor: ratio <= %.2f, within the %s by which runs on a shared machine differ;\n"
        "above floor: beyond it; (noisy): the measurement's cv is above %s, wider than that\n"
        "band, so the verdict may fall either way. cv: standard deviation / mean over the\n"
        "repetitions. met / missed: the ratio against its target. -: no target, for comparison.\n",
        1 + kNoise, noise, noise);
}

void print_instructions(const Results& results) {
    if (results.instructions.empty()) return;
    std::printf("\n%-38s %12s\n", "user-space instructions per line", "callgrind");
    for (const auto& [name, count] : results.instructions) {
        // The temporary string lives until printf returns, so its c_str() is still valid while it
        // is printed.
        std::printf("%-38s %12s\n", name.c_str(),
                    count < 0 ? "failed" : std::to_string(count).c_str());
    }
}

}  // namespace bench

// SPDX-License-Identifier: MIT
// Every benchmark of the program and of the floors it is measured against,
// and a table of the results at the end (see summary.h).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "immediate_daemon.h"
#include "instructions.h"
#include "os/resident_memory.h"
#include "os/unix_socket.h"
#include "peer.h"
#include "placement.h"
#include "site.h"
#include "summary.h"
#include "tolvanex/daemon_client.h"
#include "tolvanex/daemon_message.h"

#ifndef TOLVANEX_BRIDGE_PROGRAM
#error "TOLVANEX_BRIDGE_PROGRAM names the test build of the bridge"
#endif
#ifndef TOLVANEX_MINIMAL_PROGRAM
#error "TOLVANEX_MINIMAL_PROGRAM names the minimal C program"
#endif

namespace bench {
namespace {

// One folder per framing, each with its own immediate daemon.
std::unique_ptr<Site> sites[2];
Placement placement;

Line line_named(const char* name) {
    return std::string_view(name) == "pty" ? Line::pty : Line::pipe;
}

// Starts `program` and reads its first line (the banner); null when none came.
std::unique_ptr<Peer> started(const std::string& program, const Site& site, Line line) {
    auto peer = std::make_unique<Peer>(program, site.folder(), line, placement.program);
    if (!peer->started() || peer->read_line().empty()) return nullptr;
    return peer;
}

// Measured from the program's CPU: the bridge makes its requests from there.
void request_floor(benchmark::State& state) {
    pin(0, placement.program);
    const os::UniqueFd fd = os::connect_unix(sites[0]->socket_path());
    DaemonMessage record{};
    for (auto _ : state) {
        record.code = REQ_GET_LIST_COUNT;
        if (!round_trip(fd.get(), &record)) {
            state.SkipWithError("the daemon did not answer");
            break;
        }
    }
    pin(0, placement.peer);
}

template <typename Operation>
void client_operation(benchmark::State& state, Operation operation) {
    if (!client_open(0)) {
        state.SkipWithError("client_open failed");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(operation());
}

int32_t status_request() {
    static int32_t list, track, position;
    static char path[DAEMON_TEXT_SIZE];
    return get_status(&list, &track, &position, path);
}

// One line out, one line back, `line` being cat or the bridge.
void serve_lines(benchmark::State& state, const std::string& program, const Site* site, Line line,
                 std::string_view text) {
    const bool echoes = program == "cat";  // cat prints no banner
    auto peer = echoes ? std::make_unique<Peer>(program, site->folder(), line, placement.program)
                       : started(program, *site, line);
    if (!peer || !peer->started()) {
        state.SkipWithError("the program did not start");
        return;
    }
    for (auto _ : state) {
        if (!peer->exchange(text)) {
            state.SkipWithError("the program stopped answering");
            break;
        }
    }
}

void startup(benchmark::State& state, const std::string& program) {
    for (auto _ : state) {
        auto peer = started(program, *sites[0], Line::pty);
        state.PauseTiming();
        const bool ok = peer != nullptr;
        peer.reset();
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("no first line from the program");
            break;
        }
    }
}

void register_all() {
    benchmark::RegisterBenchmark(kRequestFloor, request_floor);
    benchmark::RegisterBenchmark("client/command", client_operation<int (*)()>, stop);
    benchmark::RegisterBenchmark("client/value_query", client_operation<int32_t (*)()>,
                                 get_list_count);
    benchmark::RegisterBenchmark("client/text_query", client_operation<const char* (*)()>,
                                 [] { return get_list_text(1); });
    benchmark::RegisterBenchmark("client/status", client_operation<int32_t (*)()>, status_request);
    for (const char* line : kLineNames) {
        benchmark::RegisterBenchmark(line_floor_name(line).c_str(), serve_lines, std::string("cat"),
                                     sites[0].get(), line_named(line),
                                     std::string_view("STATUS\n"));
        for (const CommandCase& command : kCommandCases) {
            for (const int framing : kFramings) {
                benchmark::RegisterBenchmark(program_name(command, framing, line).c_str(),
                                             serve_lines, std::string(TOLVANEX_BRIDGE_PROGRAM),
                                             sites[framing].get(), line_named(line),
                                             std::string_view(command.line));
            }
        }
    }
    // A fixed count: each start is followed by an untimed kill and clean-up that
    // would otherwise take most of the run.
    for (const auto& [name, program] : {std::pair{kStartupProgram, TOLVANEX_BRIDGE_PROGRAM},
                                        std::pair{kStartupMinimal, TOLVANEX_MINIMAL_PROGRAM}}) {
        benchmark::RegisterBenchmark(name, startup, std::string(program))
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(200);
    }
}

// Keeps each benchmark's time per iteration, of every repetition and of the
// aggregates over them, while the console shows the runs: in colour only on a
// terminal (the library's --benchmark_color decides only for its own reporter).
class Collector : public benchmark::ConsoleReporter {
  public:
    Collector() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0) continue;
            const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            Times& times = times_[run.run_name.function_name];
            if (run.run_type == Run::RT_Iteration) {
                times.repetitions.push_back(seconds);
            } else {
                times.aggregates[run.aggregate_name] = seconds;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Google Benchmark's own median where it made one (it does with
    // repetitions), the middle repetition otherwise.
    void store(Results& results) {
        for (auto& [name, times] : times_) {
            auto& [repetitions, aggregates] = times;
            std::sort(repetitions.begin(), repetitions.end());
            if (aggregates.contains("median")) {
                results.seconds[name] = aggregates["median"];
            } else if (!repetitions.empty()) {
                results.seconds[name] = repetitions[repetitions.size() / 2];
            }
            if (aggregates.contains("stddev") && aggregates["mean"] > 0) {
                results.spread[name] = aggregates["stddev"] / aggregates["mean"];
            }
        }
    }

  private:
    struct Times {
        std::vector<double> repetitions;
        std::map<std::string, double> aggregates;  // by name: mean, median, stddev
    };
    std::map<std::string, Times> times_;
};

// The median over a few starts of the peak resident memory after serving.
long median_peak_kib(const std::string& program, int commands) {
    std::vector<long> peaks;
    for (int start = 0; start < 5; ++start) {
        auto peer = started(program, *sites[1], Line::pty);
        if (!peer) return -1;
        for (int i = 0; i < commands; ++i) {
            if (!peer->exchange(kCommandCases[i % std::size(kCommandCases)].line)) return -1;
        }
        peaks.push_back(os::peak_resident_kib(peer->pid()));
    }
    std::sort(peaks.begin(), peaks.end());
    return peaks[peaks.size() / 2];
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    using namespace bench;
    placement = placement_from_environment();
    pin(0, placement.peer);
    for (const int framing : kFramings) {
        sites[framing] = std::make_unique<Site>(framing, placement.daemon);
        if (!sites[framing]->ready()) {
            std::fprintf(stderr, "cannot set up a folder with a daemon socket\n");
            return 1;
        }
    }
    // The client library finds the daemon's socket in the working folder.
    if (chdir(sites[0]->folder().c_str()) != 0) return 1;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    register_all();
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    client_close();

    Results results;
    collector.store(results);
    results.program_kib = median_peak_kib(TOLVANEX_BRIDGE_PROGRAM, 1000);
    results.minimal_kib = median_peak_kib(TOLVANEX_MINIMAL_PROGRAM, 0);
    for (const CommandCase& command : kCommandCases) {
        for (const int framing : kFramings) {
            results.instructions[instructions_name(command, framing)] = instructions_per_line(
                TOLVANEX_BRIDGE_PROGRAM, sites[framing]->folder(), command.line);
        }
    }
    print_table(summarise(results));
    print_instructions(results);
    benchmark::Shutdown();
    return 0;
}

// SPDX-License-Identifier: MIT
// Our plug-in next to the installed Debian flangers: nanoseconds per stereo frame of each, on the
// same white noise at 44.1 kHz, at blocks of 32, 256 and 4,096 frames. One Google Benchmark per
// peer and block size (ours through the library's processReplacing, the peers through LADSPA or
// LV2, mono ones as two instances), then a table of the medians with each peer's ratio to ours.
// Peers that are not installed are skipped with a note. bench/peers/setup installs, builds, runs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/peers/peers.h"
#include "tools/host/test_host.h"

namespace {

using namespace veltrim::peers;

constexpr int kBlocks[] = {32, 256, 4096};

std::string ourLibrary() {
    return veltrim::host::pluginPathFromEnvironment(VELTRIM_PLUGIN_BUILT);
}

std::string benchmarkName(const PeerEntry& peer, int frames) {
    return peer.id + "/" + std::to_string(frames);
}

// A fresh instance per run, pre-rolled for a second; every iteration takes the next block of the
// noise, so that the input keeps changing as it does in a host.
void runPeer(benchmark::State& state, const PeerEntry& peer, int frames) {
    OpenResult opened = openPeer(peer, ourLibrary());
    if (!opened.processor) {
        state.SkipWithError(opened.note.c_str());
        return;
    }
    StereoProcessor& processor = *opened.processor;
    std::vector<float> outL(kMaxBlock), outR(kMaxBlock);
    const std::string problem = preRoll(processor, frames, outL, outR);
    if (!problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    const NoiseInput& noise = noiseInput();
    int offset = 0;
    for (auto _ : state) {
        processor.process(noise.left.data() + offset, noise.right.data() + offset, outL.data(),
                          outR.data(), frames);
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
        benchmark::ClobberMemory();
        offset = (offset + frames) & (kNoiseFrames - 1);
    }
    // Seconds per stereo frame; printed with an SI prefix ("12.3n" is 12.3 ns).
    state.counters["per_frame"] = benchmark::Counter(
        frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The console output as usual, and the median CPU time of every benchmark for the table (the
// single run when there are no repetitions).
class TableReporter : public benchmark::ConsoleReporter {
  public:
    explicit TableReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            const std::string& name = run.run_name.function_name;
            if (run.error_occurred) {
                errors[name] = run.error_message;
                continue;
            }
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (median || single) {
                nanoseconds[name] = run.GetAdjustedCPUTime();
                repetitions = run.repetitions;
            }
        }
    }

    std::map<std::string, double> nanoseconds;  // per block, by benchmark name
    std::map<std::string, std::string> errors;
    int64_t repetitions = 1;
};

struct Availability {
    bool available = false;
    std::string note;
};

void printTable(const std::vector<Availability>& availability, const TableReporter& reporter) {
    const auto& peers = peerTable();
    auto perFrame = [&](const PeerEntry& peer, int frames) {
        const auto found = reporter.nanoseconds.find(benchmarkName(peer, frames));
        return found == reporter.nanoseconds.end() ? -1.0 : found->second / frames;
    };
    std::printf(
        "\nPeer flangers: ns per stereo frame (median CPU time of %lld repetition(s)), white "
        "noise at %.1f kHz; ratio = peer / ours (above 1: the peer costs more)\n",
        static_cast<long long>(reporter.repetitions), kSampleRate / 1000.0);
    std::printf("%-24s %9s %9s %9s  %8s %8s %8s  %s\n", "plug-in", "32", "256", "4096", "x32",
                "x256", "x4096", "how it runs");
    for (std::size_t i = 0; i < peers.size(); ++i) {
        const PeerEntry& peer = peers[i];
        std::string notes = availability[i].note;
        if (!availability[i].available) {
            if (!peer.package.empty()) notes += " (Debian package " + peer.package + ")";
            std::printf("%-24s %9s %9s %9s  %8s %8s %8s  skipped: %s\n", peer.name.c_str(), "-",
                        "-", "-", "-", "-", "-", notes.c_str());
            continue;
        }
        bool ran = false;
        for (int frames : kBlocks) {
            const std::string name = benchmarkName(peer, frames);
            ran = ran || reporter.nanoseconds.count(name) || reporter.errors.count(name);
        }
        if (!ran) notes += "; not run (filtered out)";
        char cell[32];
        std::string times, ratios;
        for (int frames : kBlocks) {
            const double ns = perFrame(peer, frames);
            const double ours = perFrame(peers[0], frames);
            if (ns < 0.0) {
                std::snprintf(cell, sizeof cell, " %9s", "-");
            } else {
                std::snprintf(cell, sizeof cell, " %9.2f", ns);
            }
            times += cell;
            if (ns < 0.0 || ours <= 0.0) {
                std::snprintf(cell, sizeof cell, " %8s", "-");
            } else {
                std::snprintf(cell, sizeof cell, " %8.2f", ns / ours);
            }
            ratios += cell;
            const auto error = reporter.errors.find(benchmarkName(peer, frames));
            if (error != reporter.errors.end()) notes += "; failed: " + error->second;
        }
        std::printf("%-24s%s %s  %s\n", peer.name.c_str(), times.c_str(), ratios.c_str(),
                    notes.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Defaults first, so that the same flags on the command line win. Repetitions of all the
    // benchmarks run in a shuffled order, so that a change in the machine's load spreads over
    // every peer instead of falling on a few.
    std::vector<std::string> defaults = {
        "--benchmark_repetitions=5", "--benchmark_display_aggregates_only=true",
        "--benchmark_min_time=0.2", "--benchmark_enable_random_interleaving=true"};
    std::vector<char*> args = {argv[0]};
    for (auto& flag : defaults) args.push_back(flag.data());
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

    const auto& peers = peerTable();
    std::vector<Availability> availability(peers.size());
    for (std::size_t i = 0; i < peers.size(); ++i) {
        OpenResult opened = openPeer(peers[i], ourLibrary());
        availability[i].note = opened.note;
        if (!opened.processor) continue;
        std::vector<float> outL(kMaxBlock), outR(kMaxBlock);
        const std::string problem = preRoll(*opened.processor, 256, outL, outR);
        if (!problem.empty()) {
            availability[i].note = problem;
            continue;
        }
        availability[i].available = true;
        for (int frames : kBlocks) {
            const PeerEntry& peer = peers[i];
            benchmark::RegisterBenchmark(
                benchmarkName(peer, frames).c_str(),
                [&peer, frames](benchmark::State& state) { runPeer(state, peer, frames); })
                ->Unit(benchmark::kNanosecond);
        }
    }
    if (!availability[0].available) {
        std::fprintf(stderr, "our plug-in did not load: %s\n", availability[0].note.c_str());
        return 1;
    }

    TableReporter reporter(isatty(fileno(stdout)) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                  : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printTable(availability, reporter);
    return 0;
}

// SPDX-License-Identifier: MIT
// Cost of the plug-in as a host sees it: nanoseconds per stereo frame through the library's
// processReplacing, loaded with dlopen, at several block sizes, free-running and synced.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "tools/host/test_host.h"

namespace {

using veltrim::host::HostedPlugin;
using veltrim::host::PluginLibrary;

const PluginLibrary& library() {
    static std::unique_ptr<PluginLibrary> loaded = [] {
        std::string error;
        auto lib = PluginLibrary::load(
            veltrim::host::pluginPathFromEnvironment(VELTRIM_PLUGIN_BUILT), &error);
        if (!lib) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
        return lib;
    }();
    return *loaded;
}

// White noise through a moderate-feedback setting; Sync. on or off.
void processReplacing(benchmark::State& state, bool synced) {
    const int frames = static_cast<int>(state.range(0));
    HostedPlugin plugin(library());
    plugin.setSampleRate(44100.0f);
    plugin.setBlockSize(frames);
    plugin.mainsChanged(true);
    plugin.setProgram(2);
    plugin.setParameter(3, 0.75f);  // Feedback +50 %
    plugin.setParameter(7, synced ? 1.0f : 0.0f);
    plugin.setTransport(120.0, 0.0, true);

    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> inL(frames), inR(frames), outL(frames), outR(frames);
    for (int i = 0; i < frames; ++i) {
        inL[i] = noise(random);
        inR[i] = noise(random);
    }
    for (auto _ : state) {
        plugin.processReplacing(inL.data(), inR.data(), outL.data(), outR.data(), frames);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }
    // Seconds per stereo frame; printed with an SI prefix ("12.3n" is 12.3 ns).
    state.counters["per_frame"] = benchmark::Counter(
        frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_LibraryFree(benchmark::State& state) {
    processReplacing(state, false);
}
void BM_LibrarySynced(benchmark::State& state) {
    processReplacing(state, true);
}

BENCHMARK(BM_LibraryFree)->Arg(32)->Arg(256)->Arg(4096);
BENCHMARK(BM_LibrarySynced)->Arg(32)->Arg(256)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();

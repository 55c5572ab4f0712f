// SPDX-License-Identifier: MIT
// Engine cost: ns per stereo frame through checkSampleRate + updateControls + processBlock at
// several block sizes, free-running and synced, with moderate feedback, on the fastest frame
// path and on each path this processor has; one control update; one reset.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/flanger_engine.h"

namespace {

using veltrim::FlangerEngine;
using veltrim::FramePath;
using veltrim::ParamArray;

struct Rig {
    ParamArray params{};
    std::unique_ptr<FlangerEngine> engine;
    std::vector<float> inL, inR, outL, outR;

    Rig(int frames, bool sync) : engine(std::make_unique<FlangerEngine>(params)) {
        // Electric Guitar #4 with Feedback at +50 %.
        const float values[] = {0.3f, 0.5f, 0.8f, 0.75f, 0.5f, 0.8f, 1.0f, sync ? 1.0f : 0.0f};
        for (int i = 0; i < veltrim::kNumParams; ++i) params[i].store(values[i]);
        engine->reset(44100.0);
        inL.resize(frames);
        inR.resize(frames);
        outL.resize(frames);
        outR.resize(frames);
        for (int i = 0; i < frames; ++i) {
            inL[i] = static_cast<float>(0.5 * std::sin(0.031 * i));
            inR[i] = static_cast<float>(0.5 * std::sin(0.017 * i + 1.0));
        }
    }
};

void blockBench(benchmark::State& state, bool sync,
                FramePath path = FlangerEngine::fastestFramePath()) {
    const int frames = static_cast<int>(state.range(0));
    Rig rig(frames, sync);
    if (!FlangerEngine::framePathAvailable(path)) {
        state.SkipWithError("frame path not available on this processor");
        return;
    }
    rig.engine->selectFramePathForTesting(path);
    double position = 0;
    for (auto _ : state) {
        const veltrim::TransportInfo transport{120.0, position};
        rig.engine->checkSampleRate(44100.0);
        rig.engine->updateControls(rig.engine->syncEnabled() ? &transport : nullptr);
        rig.engine->processBlock(rig.inL.data(), rig.inR.data(), rig.outL.data(), rig.outR.data(),
                                 frames, false);
        benchmark::DoNotOptimize(rig.outL.data());
        position += frames;
    }
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * frames,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BlockFree(benchmark::State& state) {
    blockBench(state, false);
}
void BM_BlockSynced(benchmark::State& state) {
    blockBench(state, true);
}
BENCHMARK(BM_BlockFree)->Arg(32)->Arg(256)->Arg(4096);
BENCHMARK(BM_BlockSynced)->Arg(32)->Arg(256)->Arg(4096);

// Free-running on one frame path: 0 per sample, 1 SSE2, 2 AVX2 + FMA, 3 the same with the
// low-pass rounded on its bits (the fastest path where there is AVX2 but not AVX-512), 4 that
// built for AVX-512 (where it is there, the fastest). A path the processor lacks is skipped.
void BM_BlockPath(benchmark::State& state) {
    const auto path = static_cast<FramePath>(state.range(1));
    if (!FlangerEngine::framePathAvailable(path)) {
        state.SkipWithError("frame path not available on this processor");
        return;
    }
    blockBench(state, false, path);
}
BENCHMARK(BM_BlockPath)->ArgsProduct({{32, 256, 4096}, {0, 1, 2, 3, 4}});

// Arguments: synced or free; the Rate and Level knobs moving every block (nothing can be reused
// from the block before) or standing still, as they do most of the time.
void BM_UpdateControls(benchmark::State& state) {
    Rig rig(1, state.range(0) != 0);
    const bool moving = state.range(1) != 0;
    double position = 0;
    float rate = 0.5f;
    for (auto _ : state) {
        if (moving) {
            rate = rate > 0.9f ? 0.1f : rate + 0.001f;
            rig.params[veltrim::kParamRate].store(rate);
            rig.params[veltrim::kParamLevel].store(rate * 0.5f);
        }
        const veltrim::TransportInfo transport{120.0, position};
        rig.engine->updateControls(&transport);
        position += 256;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UpdateControls)->ArgsProduct({{0, 1}, {1, 0}});

void BM_Reset(benchmark::State& state) {
    Rig rig(1, false);
    for (auto _ : state) {
        rig.engine->reset(44100.0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Reset);

}  // namespace

BENCHMARK_MAIN();

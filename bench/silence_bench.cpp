// SPDX-License-Identifier: MIT
// Subnormal guard: the cost of a block after a long silence against a block of loud input. When
// the input falls silent the filters and the feedback loop decay towards zero; the engine's tiny
// write-path noise keeps them at normal magnitudes instead of letting them end in subnormal
// numbers, which some processors handle many times slower. The third case switches that noise
// off, so that the history does sit in subnormals, to show what this processor makes of them.
//   BM_LoudBlock                a block of full-scale noise, after full-scale noise
//   BM_BlockAfterSilence        a silent block, after a minute of silence
//   BM_BlockAfterSilenceNoNoise the same with the write-path noise switched off (contrast only)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/flanger_engine.h"

namespace {

using veltrim::FlangerEngine;
using veltrim::ParamArray;

constexpr int kBlock = 512;
constexpr double kRate = 44100.0;

enum class Input { Loud, Silent, SilentWithoutNoise };

struct Rig {
    ParamArray params{};
    std::unique_ptr<FlangerEngine> engine;
    std::vector<float> inL = std::vector<float>(kBlock), inR = std::vector<float>(kBlock),
                       outL = std::vector<float>(kBlock), outR = std::vector<float>(kBlock);

    explicit Rig(Input input) : engine(std::make_unique<FlangerEngine>(params)) {
        // "Bucket on Head" with some depth: 95 % feedback keeps the recursion busy longest.
        const float values[] = {0.6f, 0.5f, 0.5f, 0.95f, 1.0f, 0.8f, 1.0f, 0.0f};
        for (int i = 0; i < veltrim::kNumParams; ++i) params[i].store(values[i]);
        engine->reset(kRate);
        engine->seedNoiseForTesting(1);
        if (input == Input::SilentWithoutNoise) engine->silenceNoiseForTesting();
        // Two seconds of loud input fill the line and the loop.
        fill(1.0f);
        for (int i = 0; i < 2 * static_cast<int>(kRate) / kBlock; ++i) block();
        if (input == Input::Loud) return;
        // Then a minute of silence: ample for every state to decay as far as it will.
        fill(0.0f);
        for (int i = 0; i < 60 * static_cast<int>(kRate) / kBlock; ++i) block();
    }

    void fill(float amplitude) {
        std::uint32_t state = 2463534242u;
        for (int i = 0; i < kBlock; ++i) {
            state = state * 1664525u + 1013904223u;
            inL[i] = amplitude * static_cast<float>(static_cast<std::int32_t>(state)) * 0x1p-31f;
            inR[i] = -inL[i];
        }
    }

    void block() {
        engine->checkSampleRate(kRate);
        engine->updateControls(nullptr);
        engine->processBlock(inL.data(), inR.data(), outL.data(), outR.data(), kBlock, false);
    }
};

void run(benchmark::State& state, Input input) {
    Rig rig(input);
    for (auto _ : state) {
        rig.block();
        benchmark::DoNotOptimize(rig.outL.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBlock,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LoudBlock(benchmark::State& state) {
    run(state, Input::Loud);
}
void BM_BlockAfterSilence(benchmark::State& state) {
    run(state, Input::Silent);
}
void BM_BlockAfterSilenceNoNoise(benchmark::State& state) {
    run(state, Input::SilentWithoutNoise);
}

BENCHMARK(BM_LoudBlock);
BENCHMARK(BM_BlockAfterSilence);
BENCHMARK(BM_BlockAfterSilenceNoNoise);

}  // namespace

BENCHMARK_MAIN();

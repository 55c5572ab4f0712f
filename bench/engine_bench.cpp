// SPDX-License-Identifier: MIT
// Engine cost: ns per stereo frame through checkSampleRate + updateControls + processBlock at
// several block sizes, free-running and synced, with moderate feedback, with the widest
// instruction set and with each one this processor has, and each kernel variant side by side; one
// control update; one reset.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/floor.h"
#include "engine/flanger_engine.h"
#include "plugin/programs.h"

namespace {

using veltrim::FlangerEngine;
using veltrim::ParamArray;
using veltrim::frames::Isa;

// Settings the benchmarks run at: Delay, Rate, Depth, Feedback, Mix, Level, Spread, Sync.
struct Setting {
    const char* name;
    float values[veltrim::kNumParams];
};
const Setting kSettings[] = {
    // Electric Guitar #4 with Feedback at +50 %: reads 3 to 4 frames behind the writes.
    {"guitar", {0.3f, 0.5f, 0.8f, 0.75f, 0.5f, 0.8f, 1.0f, 0.0f}},
    // The peer benchmark's setting: reads 28 frames or more behind.
    {"peer", {0.75f, 0.5f, 0.8f, 0.8f, 0.5f, 0.8f, 1.0f, 0.0f}},
    // The shortest delay at full depth: reads 0 to 1 frames behind.
    {"short", {0.1f, 0.5f, 1.0f, 0.85f, 0.5f, 0.8f, 1.0f, 0.0f}},
    // The longest delay at half depth: reads 200 frames or more behind.
    {"long", {1.0f, 0.5f, 0.5f, 0.85f, 0.5f, 0.8f, 1.0f, 0.0f}},
    // Delay 0.5 at Depth 0.8: reads 8 frames or more behind.
    {"middle", {0.5f, 0.5f, 0.8f, 0.85f, 0.5f, 0.8f, 1.0f, 0.0f}},
};

struct Rig {
    ParamArray params{};
    std::unique_ptr<FlangerEngine> engine;
    std::vector<float> inL, inR, outL, outR;

    Rig(int frames, bool sync, const Setting& setting = kSettings[0])
        : engine(std::make_unique<FlangerEngine>(params)) {
        for (int i = 0; i < veltrim::kNumParams; ++i) params[i].store(setting.values[i]);
        if (sync) params[veltrim::kParamSync].store(1.0f);
        engine->reset(44100.0);
        inL.resize(frames);
        inR.resize(frames);
        outL.resize(frames);
        outR.resize(frames);
        // White noise in [-0.5, 0.5], as the peer benchmark gives.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
        for (int i = 0; i < frames; ++i) {
            inL[i] = uniform(random);
            inR[i] = uniform(random);
        }
    }
};

void blockBench(benchmark::State& state, bool sync, Isa isa = veltrim::frames::fastestIsa(),
                const Setting& setting = kSettings[0],
                const veltrim::frames::KernelVariant* kernel = nullptr) {
    const int frames = static_cast<int>(state.range(0));
    Rig rig(frames, sync, setting);
    if (!veltrim::frames::isaAvailable(isa)) {
        state.SkipWithError("instruction set not available on this processor");
        return;
    }
    rig.engine->selectIsaForTesting(isa);
    rig.engine->preferKernelForTesting(kernel);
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

// Free-running on one way to run frames (frames::kIsas: 0 per sample, 1 SSE2, 2 AVX2,
// 3 AVX-512), at one of the settings above. One the processor lacks is skipped.
void BM_BlockPath(benchmark::State& state) {
    const Isa isa = veltrim::frames::kIsas[state.range(1)];
    const Setting& setting = kSettings[state.range(2)];
    state.SetLabel(std::string(veltrim::frames::isaName(isa)) + " " + setting.name);
    blockBench(state, false, isa, setting);
}
BENCHMARK(BM_BlockPath)->ArgsProduct({{32, 256, 4096}, {0, 1, 2, 3}, {0, 1, 2, 3, 4}});

// Each variant of the kernel table that this processor has, first on the path of its
// instruction set (the chunks it does not fit run with the path's own kernels), side by side: one
// engine per variant, each iteration one block of every engine in turn, so that a change in the
// machine's speed falls on all of them alike. Counters: the median ns per stereo frame of each.
// This is what the lists of kernels per processor follow (bench/results/kernels.md).
void BM_KernelsSideBySide(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    const Setting& setting = kSettings[state.range(1)];
    state.SetLabel(setting.name);
    struct Entry {
        const veltrim::frames::KernelVariant* kernel;
        std::unique_ptr<Rig> rig;
        std::vector<double> nanoseconds;
    };
    std::vector<Entry> entries;
    for (const auto& variant : veltrim::frames::kernelVariants()) {
        if (!veltrim::frames::isaAvailable(variant.isa)) continue;
        Entry entry{&variant, std::make_unique<Rig>(frames, false, setting), {}};
        entry.rig->engine->selectIsaForTesting(variant.isa);
        entry.rig->engine->preferKernelForTesting(&variant);
        entries.push_back(std::move(entry));
    }
    for (auto _ : state) {
        for (Entry& entry : entries) {
            FlangerEngine& engine = *entry.rig->engine;
            const auto start = std::chrono::steady_clock::now();
            engine.checkSampleRate(44100.0);
            engine.updateControls(nullptr);
            engine.processBlock(entry.rig->inL.data(), entry.rig->inR.data(),
                                entry.rig->outL.data(), entry.rig->outR.data(), frames, false);
            benchmark::DoNotOptimize(entry.rig->outL.data());
            const std::chrono::duration<double, std::nano> took =
                std::chrono::steady_clock::now() - start;
            entry.nanoseconds.push_back(took.count() / frames);
        }
    }
    for (Entry& entry : entries) {
        auto& times = entry.nanoseconds;
        std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
        state.counters[entry.kernel->name] = times[times.size() / 2];
    }
}
BENCHMARK(BM_KernelsSideBySide)->ArgsProduct({{32, 256, 4096}, {0, 1, 2, 3, 4}});

// The engine (its own kernels, free-running) and the floor under it (bench/floor.h) side by side,
// one block of each in turn: in the peer setting with the floor of reads far behind, and in the
// short setting (reads 0 to 1 frames behind) with the floors of reads 0, 1 and 2 frames behind,
// the chains that such reads make. Counters: the median ns per stereo frame of each, and the
// ratio of the engine's to the floor's.
void BM_FloorSideBySide(benchmark::State& state) {
    if (!veltrim::bench::Floor::available()) {
        state.SkipWithError("the floor needs AVX2");
        return;
    }
    const int frames = static_cast<int>(state.range(0));
    const int behind = static_cast<int>(state.range(1));
    const Setting& setting = kSettings[behind < 4 ? 2 : 1];
    state.SetLabel(std::string(setting.name) + ", floor " + std::to_string(behind) + " behind");
    Rig rig(frames, false, setting);
    veltrim::bench::Floor floor(44100.0, setting.values[veltrim::kParamFeedback], behind);
    std::vector<double> engineTimes, floorTimes;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        rig.engine->checkSampleRate(44100.0);
        rig.engine->updateControls(nullptr);
        rig.engine->processBlock(rig.inL.data(), rig.inR.data(), rig.outL.data(), rig.outR.data(),
                                 frames, false);
        benchmark::DoNotOptimize(rig.outL.data());
        auto middle = std::chrono::steady_clock::now();
        floor.process(rig.inL.data(), rig.inR.data(), rig.outL.data(), rig.outR.data(), frames);
        benchmark::DoNotOptimize(rig.outL.data());
        auto end = std::chrono::steady_clock::now();
        engineTimes.push_back(std::chrono::duration<double, std::nano>(middle - start).count() /
                              frames);
        floorTimes.push_back(std::chrono::duration<double, std::nano>(end - middle).count() /
                             frames);
    }
    auto median = [](std::vector<double>& times) {
        std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
        return times[times.size() / 2];
    };
    const double engine = median(engineTimes), below = median(floorTimes);
    state.counters["engine"] = engine;
    state.counters["floor"] = below;
    state.counters["ratio"] = engine / below;
}
BENCHMARK(BM_FloorSideBySide)->ArgsProduct({{32, 256, 4096}, {4, 0, 1, 2}});

// The sixteen factory programs (free-running: the sync programs at their free rate), each over
// one whole cycle of its sweep in 256-frame blocks, a block of the floor after each of the
// engine's. Counters: per program the ratio of the engine's time to the floor's over the cycle;
// their mean and the worst.
void BM_SweepPrograms(benchmark::State& state) {
    if (!veltrim::bench::Floor::available()) {
        state.SkipWithError("the floor needs AVX2");
        return;
    }
    constexpr int kFrames = 256;
    for (auto _ : state) {
        double sum = 0.0, worst = 0.0;
        for (int program = 0; program < veltrim::kNumPrograms; ++program) {
            const auto& values = veltrim::factoryPresets[static_cast<std::size_t>(program)].values;
            Setting setting{"program", {}};
            std::copy(values.begin(), values.end(), setting.values);
            setting.values[veltrim::kParamSync] = 0.0f;  // the synced ones at their free rate
            Rig rig(kFrames, false, setting);
            veltrim::bench::Floor floor(44100.0, setting.values[veltrim::kParamFeedback]);
            // One cycle of the sweep, at the engine's own rate.
            rig.engine->updateControls(nullptr);
            const int blocks =
                static_cast<int>(4294967296.0 / rig.engine->controls().lfoIncrement / kFrames) + 1;
            // Five cycles, each its own ratio, and their median: one cycle takes a few
            // milliseconds, within which the machine's pace moves.
            constexpr int kCycles = 5;
            double ratios[kCycles];
            for (double& cycleRatio : ratios) {
                double engineTime = 0.0, floorTime = 0.0;
                for (int block = 0; block < blocks; ++block) {
                    auto start = std::chrono::steady_clock::now();
                    rig.engine->updateControls(nullptr);
                    rig.engine->processBlock(rig.inL.data(), rig.inR.data(), rig.outL.data(),
                                             rig.outR.data(), kFrames, false);
                    benchmark::DoNotOptimize(rig.outL.data());
                    auto middle = std::chrono::steady_clock::now();
                    floor.process(rig.inL.data(), rig.inR.data(), rig.outL.data(), rig.outR.data(),
                                  kFrames);
                    benchmark::DoNotOptimize(rig.outL.data());
                    auto end = std::chrono::steady_clock::now();
                    engineTime += std::chrono::duration<double>(middle - start).count();
                    floorTime += std::chrono::duration<double>(end - middle).count();
                }
                cycleRatio = engineTime / floorTime;
            }
            std::nth_element(ratios, ratios + kCycles / 2, ratios + kCycles);
            const double ratio = ratios[kCycles / 2];
            // Appended, not "p" + ...: GCC 12 warns falsely on that sum in an optimised build.
            std::string name = "p";
            name += std::to_string(program);
            state.counters[name] = ratio;
            sum += ratio;
            worst = std::max(worst, ratio);
        }
        state.counters["mean"] = sum / 16;
        state.counters["worst"] = worst;
    }
}
BENCHMARK(BM_SweepPrograms)->Iterations(1)->Unit(benchmark::kSecond);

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

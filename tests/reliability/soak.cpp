// SPDX-License-Identifier: MIT
// Soak: many instances of the built library in one process, each rendering minutes of audio as
// fast as the cores allow, with programs, parameters, block sizes, tempo sync and stretches of
// silence changing between blocks. It proves that every output stays finite and that memory
// stays flat (resident set size at the start and at the end, from /proc/self/status), and
// prints its figures.
//
//   VELTRIM_SOAK_MINUTES   audio per instance in minutes (10 for the full run)
//   VELTRIM_SOAK_SECONDS   audio per instance in seconds, when no minutes are given (CTest sets
//                          the short default of the test run)
//   VELTRIM_SOAK_INSTANCES instances (64)
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "tools/host/test_host.h"

namespace {

using veltrim::host::HostedPlugin;
using veltrim::host::PluginLibrary;

constexpr double kRate = 44100.0;
constexpr int kMaxBlock = 1024;
// Flat means this close: far less than one instance (about 0.5 MiB) or one block's buffers
// per instance would add if anything grew with the audio rendered.
constexpr long kAllowedGrowthKiB = 4096;

double numberFromEnvironment(const char* name, double fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return end != text && value > 0.0 ? value : fallback;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

// The cores this process may run on (its affinity), one worker thread each.
int usableCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Deterministic per instance: what the host does between two blocks.
struct Script {
    std::uint32_t state;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    float unit() { return static_cast<float>(next() >> 8) * 0x1p-24f; }
};

struct Instance {
    std::unique_ptr<HostedPlugin> plugin;
    Script script;
    long framesDone = 0;
    long silentUntil = 0;  // frames of silence from the current stretch
    double phase = 0.0;
    long nonFiniteBlocks = 0;
    float peak = 0.0f;
};

// One block of the instance's life: maybe a program change, always a parameter change, a
// block of any size, input that is a tone with noise or a stretch of silence.
void renderBlock(Instance& in, long framesTotal, std::vector<float>* buffers) {
    Script& s = in.script;
    HostedPlugin& plugin = *in.plugin;
    const std::uint32_t what = s.next();
    if (what % 64 == 0) plugin.setProgram(static_cast<int>(s.next() % 16));
    if (what % 256 == 1) {
        plugin.setParameter(7, 1.0f);  // Sync. on with a running transport at some tempo
        plugin.setTransport(60.0 + 120.0 * s.unit(), static_cast<double>(in.framesDone), true);
    }
    if (what % 256 == 2) plugin.setParameter(7, 0.0f);
    const int index = static_cast<int>(s.next() % 7);  // Delay .. Spread
    plugin.setParameter(index, s.unit());
    if (what % 512 == 3) in.silentUntil = in.framesDone + static_cast<long>(kRate * 2.0 * s.unit());

    int frames = 1 + static_cast<int>(s.next() % kMaxBlock);
    frames = static_cast<int>(std::min<long>(frames, framesTotal - in.framesDone));
    float* inL = buffers[0].data();
    float* inR = buffers[1].data();
    float* outL = buffers[2].data();
    float* outR = buffers[3].data();
    const double step = 2.0 * std::numbers::pi * (110.0 + 880.0 * (index / 7.0)) / kRate;
    for (int i = 0; i < frames; ++i) {
        if (in.framesDone + i < in.silentUntil) {
            inL[i] = inR[i] = 0.0f;
        } else {
            in.phase += step;
            const float noise = 0.1f * (s.unit() - 0.5f);
            inL[i] = static_cast<float>(0.7 * std::sin(in.phase)) + noise;
            inR[i] = static_cast<float>(0.7 * std::cos(in.phase)) - noise;
        }
    }
    if (what & 0x100)
        plugin.processReplacing(inL, inR, outL, outR, frames);
    else {
        std::fill(outL, outL + frames, 0.0f);
        std::fill(outR, outR + frames, 0.0f);
        plugin.process(inL, inR, outL, outR, frames);
    }
    bool finite = true;
    for (int i = 0; i < frames; ++i) {
        finite = finite && std::isfinite(outL[i]) && std::isfinite(outR[i]);
        in.peak = std::fmax(in.peak, std::fmax(std::fabs(outL[i]), std::fabs(outR[i])));
    }
    if (!finite) ++in.nonFiniteBlocks;
    in.framesDone += frames;
}

}  // namespace

int main() {
    const double minutes = numberFromEnvironment("VELTRIM_SOAK_MINUTES", 0.0);
    const double seconds =
        minutes > 0.0 ? minutes * 60.0 : numberFromEnvironment("VELTRIM_SOAK_SECONDS", 30.0);
    const int instanceCount = static_cast<int>(numberFromEnvironment("VELTRIM_SOAK_INSTANCES", 64));
    const long framesEach = std::lround(seconds * kRate);
    const int threads = usableCores();

    std::string error;
    auto library = PluginLibrary::load(veltrim::host::pluginPathFromEnvironment(), &error);
    if (!library) {
        std::fprintf(stderr, "soak: %s\n", error.c_str());
        return 1;
    }

    std::vector<Instance> instances(static_cast<std::size_t>(instanceCount));
    std::vector<std::vector<float>> buffers(static_cast<std::size_t>(threads) * 4,
                                            std::vector<float>(kMaxBlock));
    for (int k = 0; k < instanceCount; ++k) {
        Instance& in = instances[static_cast<std::size_t>(k)];
        in.plugin = std::make_unique<HostedPlugin>(*library);
        if (!in.plugin->valid()) {
            std::fprintf(stderr, "soak: main returned no instance\n");
            return 1;
        }
        in.plugin->setSampleRate(static_cast<float>(kRate));
        in.plugin->setBlockSize(kMaxBlock);
        in.plugin->mainsChanged(true);
        in.plugin->setProgram(k % 16);
        in.script.state = 0x9E3779B9u * static_cast<std::uint32_t>(k + 1);
    }
    // The start: every instance built and through its first block, every buffer touched.
    for (Instance& in : instances) renderBlock(in, framesEach, buffers.data());
    const long rssStart = statusKiB("VmRSS");

    const auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            // Each worker keeps its share of the instances going side by side, block by block.
            std::vector<float>* own = &buffers[static_cast<std::size_t>(t) * 4];
            for (bool busy = true; busy;) {
                busy = false;
                for (int k = t; k < instanceCount; k += threads) {
                    Instance& in = instances[static_cast<std::size_t>(k)];
                    if (in.framesDone >= framesEach) continue;
                    renderBlock(in, framesEach, own);
                    busy = true;
                }
            }
        });
    }
    for (std::thread& w : workers) w.join();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const long rssEnd = statusKiB("VmRSS");
    const long rssPeak = statusKiB("VmHWM");

    long nonFinite = 0;
    float peak = 0.0f;
    for (const Instance& in : instances) {
        nonFinite += in.nonFiniteBlocks;
        peak = std::fmax(peak, in.peak);
    }
    const double frames = static_cast<double>(framesEach) * instanceCount;
    std::printf("soak: %d instances x %.1f s of audio (%ld frames each) on %d threads\n",
                instanceCount, seconds, framesEach, threads);
    std::printf("soak: %.1f s wall, %.0fx real time in all, %.1f ns per stereo frame per core\n",
                wall, frames / kRate / wall, wall * threads / frames * 1e9);
    std::printf(
        "soak: resident %ld KiB at the start, %ld KiB at the end (%+ld KiB), peak %ld KiB\n",
        rssStart, rssEnd, rssEnd - rssStart, rssPeak);
    std::printf("soak: %ld non-finite blocks, output peak %.3f\n", nonFinite, peak);

    const bool flat = rssEnd - rssStart <= kAllowedGrowthKiB;
    if (!flat) std::fprintf(stderr, "soak: memory grew by %ld KiB\n", rssEnd - rssStart);
    return nonFinite == 0 && flat ? 0 : 1;
}

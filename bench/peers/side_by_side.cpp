// SPDX-License-Identifier: MIT
// Two or more builds of our plug-in, or peers, side by side in one process: one instance of
// each, one round of blocks of each in turn, the same white noise for all, so that the machine's
// drift falls on all of them alike; prints the median ns per stereo frame of each, over the run
// and over each stretch of it.
//   veltrim_peer_side_by_side FRAMES PLUG-IN...
// A PLUG-IN is a peer's benchmark name (SWH_GiantFlange, as veltrim_peer_bench lists them; the
// peer with its benchmark settings), Floor (the exact recursion alone at our benchmark settings,
// bench/floor.h; the ratio of ours to it is what the engine's speed is judged by), or the path of
// a VeltrimFlanger.so (ours at its settings).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/floor.h"
#include "bench/peers/peers.h"

namespace {

class FloorProcessor : public veltrim::peers::StereoProcessor {
  public:
    void process(const float* inL, const float* inR, float* outL, float* outR,
                 int frames) override {
        floor_.process(inL, inR, outL, outR, frames);
    }

  private:
    veltrim::bench::Floor floor_{veltrim::peers::kSampleRate, 0.8};
};

}  // namespace

int main(int argc, char** argv) {
    using namespace veltrim::peers;
    const int frames = argc > 2 ? std::atoi(argv[1]) : 0;
    if (frames < 1 || frames > kMaxBlock) {
        std::fprintf(stderr, "usage: %s FRAMES PLUG-IN... (FRAMES from 1 to %d)\n", argv[0],
                     kMaxBlock);
        return 2;
    }
    struct Entry {
        std::string library;
        OpenResult opened;
        std::vector<double> nanoseconds;
    };
    std::vector<Entry> entries;
    std::vector<float> outL(kMaxBlock), outR(kMaxBlock);
    for (int i = 2; i < argc; ++i) {
        const PeerEntry* peer = findPeer(argv[i]);
        const bool floor = std::strcmp(argv[i], "Floor") == 0;
        if (floor && !veltrim::bench::Floor::available()) {
            std::fprintf(stderr, "Floor: needs AVX2\n");
            return 1;
        }
        Entry entry{argv[i],
                    floor  ? OpenResult{std::make_unique<FloorProcessor>(), ""}
                    : peer ? openPeer(*peer, VELTRIM_PLUGIN_BUILT)
                           : openPeer(peerTable()[0], argv[i]),
                    {}};
        if (!entry.opened.processor) {
            std::fprintf(stderr, "%s: %s\n", argv[i], entry.opened.note.c_str());
            return 1;
        }
        const std::string problem = preRoll(*entry.opened.processor, frames, outL, outR);
        if (!problem.empty()) {
            std::fprintf(stderr, "%s: %s\n", argv[i], problem.c_str());
            return 1;
        }
        entries.push_back(std::move(entry));
    }
    const NoiseInput& noise = noiseInput();
    const int blocksPerRound = std::max(1, 8192 / frames);
    constexpr int kRounds = 600, kWarmUp = 20;
    int offset = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (Entry& entry : entries) {
            int at = offset;
            const auto start = std::chrono::steady_clock::now();
            for (int block = 0; block < blocksPerRound; ++block) {
                entry.opened.processor->process(noise.left.data() + at, noise.right.data() + at,
                                                outL.data(), outR.data(), frames);
                at = (at + frames) & (kNoiseFrames - 1);
            }
            const std::chrono::duration<double, std::nano> took =
                std::chrono::steady_clock::now() - start;
            if (round >= kWarmUp)
                entry.nanoseconds.push_back(took.count() / (blocksPerRound * frames));
        }
        offset = (offset + blocksPerRound * frames) & (kNoiseFrames - 1);
    }
    auto median = [](std::vector<double> times) {
        std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
        return times[times.size() / 2];
    };
    for (const Entry& entry : entries)
        std::printf("%8.2f  %s\n", median(entry.nanoseconds), entry.library.c_str());
    // The machine can change its pace within a run (a shared host), and plug-ins need not slow
    // down alike: the medians of each stretch of rounds, one column per plug-in, show whether the
    // order above held all along.
    constexpr int kStretch = 100;
    std::printf("\nmedians by stretches of %d rounds, in the order above:\n", kStretch);
    for (std::size_t first = 0; first + kStretch <= entries[0].nanoseconds.size();
         first += kStretch) {
        std::printf("rounds %3zu to %3zu", first + kWarmUp, first + kWarmUp + kStretch - 1);
        for (const Entry& entry : entries) {
            const auto begin = entry.nanoseconds.begin() + static_cast<std::ptrdiff_t>(first);
            std::printf(" %8.2f", median({begin, begin + kStretch}));
        }
        std::printf("\n");
    }
    return 0;
}

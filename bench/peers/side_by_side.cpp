// SPDX-License-Identifier: MIT
// Two or more builds of our plug-in (or of a peer) side by side in one process: one instance of
// each, one round of blocks of each in turn, the same white noise for all, so that the machine's
// drift falls on all of them alike; prints the median ns per stereo frame of each.
//   veltrim_peer_side_by_side FRAMES LIBRARY...   (a LIBRARY is a VeltrimFlanger.so)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/peers/peers.h"

int main(int argc, char** argv) {
    using namespace veltrim::peers;
    const int frames = argc > 2 ? std::atoi(argv[1]) : 0;
    if (frames < 1 || frames > kMaxBlock) {
        std::fprintf(stderr, "usage: %s FRAMES LIBRARY... (FRAMES from 1 to %d)\n", argv[0],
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
        Entry entry{argv[i], openPeer(peerTable()[0], argv[i]), {}};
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
    for (Entry& entry : entries) {
        auto& times = entry.nanoseconds;
        std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
        std::printf("%8.2f  %s\n", times[times.size() / 2], entry.library.c_str());
    }
    return 0;
}

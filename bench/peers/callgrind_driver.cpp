// SPDX-License-Identifier: MIT
// A fixed amount of processing for valgrind's callgrind, which counts instructions rather than
// time: one peer (ours unless named) on the peer benchmark's noise and settings, a second of
// pre-roll, then `blocks` blocks of `frames` frames inside veltrim_measured_blocks, the one
// function to collect (--toggle-collect=veltrim_measured_blocks). bench/peers/setup runs it.
//   veltrim_peer_callgrind [peer-id] [frames] [blocks]
//   veltrim_peer_callgrind --list          (the peer ids, ours first)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/peers/peers.h"
#include "tools/host/test_host.h"

using namespace veltrim::peers;

// Not inlined and with C linkage, so that callgrind finds it by this name.
extern "C" __attribute__((noinline)) void veltrim_measured_blocks(StereoProcessor& processor,
                                                                  int frames, int blocks,
                                                                  std::vector<float>& outL,
                                                                  std::vector<float>& outR) {
    const NoiseInput& noise = noiseInput();
    int offset = 0;
    for (int block = 0; block < blocks; ++block) {
        processor.process(noise.left.data() + offset, noise.right.data() + offset, outL.data(),
                          outR.data(), frames);
        offset = (offset + frames) & (kNoiseFrames - 1);
    }
}

int main(int argc, char** argv) {
    const std::string id = argc > 1 ? argv[1] : "Veltrim";
    if (id == "--list") {
        for (const auto& entry : peerTable()) std::printf("%s\n", entry.id.c_str());
        return 0;
    }
    const int frames = argc > 2 ? std::atoi(argv[2]) : 256;
    const int blocks = argc > 3 ? std::atoi(argv[3]) : 1000;
    const PeerEntry* peer = findPeer(id);
    if (!peer || frames < 1 || frames > kMaxBlock || blocks < 1) {
        std::fprintf(stderr, "usage: %s [peer-id] [frames 1..%d] [blocks]\npeers:", argv[0],
                     kMaxBlock);
        for (const auto& entry : peerTable()) std::fprintf(stderr, " %s", entry.id.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    OpenResult opened =
        openPeer(*peer, veltrim::host::pluginPathFromEnvironment(VELTRIM_PLUGIN_BUILT));
    if (!opened.processor) {
        std::fprintf(stderr, "%s: %s\n", peer->name.c_str(), opened.note.c_str());
        return 1;
    }
    std::vector<float> outL(kMaxBlock), outR(kMaxBlock);
    const std::string problem = preRoll(*opened.processor, frames, outL, outR);
    if (!problem.empty()) {
        std::fprintf(stderr, "%s: %s\n", peer->name.c_str(), problem.c_str());
        return 1;
    }
    veltrim_measured_blocks(*opened.processor, frames, blocks, outL, outR);
    std::printf("%s: %d blocks of %d frames (%lld stereo frames)\n", peer->name.c_str(), blocks,
                frames, static_cast<long long>(blocks) * frames);
    return 0;
}

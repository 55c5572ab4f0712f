// SPDX-License-Identifier: MIT
// The flangers the peer benchmark compares: ours first, then the Debian-packaged peers with the
// settings each one runs at, and the white-noise input they all get.
#pragma once

#include <string>
#include <vector>

#include "bench/peers/peer_host.h"

namespace veltrim::peers {

constexpr double kSampleRate = 44100.0;
constexpr int kMaxBlock = 4096;
// Input length: a power of two, so that every block size steps through it without a seam.
constexpr int kNoiseFrames = 65536;

enum class Api { Vst2, Ladspa, Lv2 };

struct PeerEntry {
    std::string id;    // benchmark name
    std::string name;  // shown in the table
    Api api;
    std::string package;  // Debian package that installs it
    std::string file;     // LADSPA: the library's file name
    std::string label;    // LADSPA label or LV2 URI
    std::vector<ControlSetting> controls;
};

// Ours first.
const std::vector<PeerEntry>& peerTable();

// The entry with `id`, or null.
const PeerEntry* findPeer(const std::string& id);

// A fresh, switched-on instance; `ourLibrary` is the built VeltrimFlanger.so.
OpenResult openPeer(const PeerEntry& peer, const std::string& ourLibrary);

// Uniform white noise in [-0.5, 0.5], fixed seed, kNoiseFrames frames per channel.
struct NoiseInput {
    std::vector<float> left, right;
};
const NoiseInput& noiseInput();

// Runs `peer` for one second of the noise (delay lines filled, sweep under way) and checks
// that the last block is finite and not silent; an empty text when it is.
std::string preRoll(StereoProcessor& processor, int blockFrames, std::vector<float>& outL,
                    std::vector<float>& outR);

}  // namespace veltrim::peers

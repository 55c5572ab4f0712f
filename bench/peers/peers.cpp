// SPDX-License-Identifier: MIT
#include "bench/peers/peers.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace veltrim::peers {

// Every peer runs a flanger setting near ours: a base delay near 3 ms, a sweep of about 2.5 ms at
// about 0.7 Hz, feedback near +57 % and an even dry/wet mix, so that each one's delay line, LFO
// and feedback path are all at work. One line per peer says what its controls are set to.
const std::vector<PeerEntry>& peerTable() {
    static const std::vector<PeerEntry> peers = {
        // Ours: Delay 3.16 ms, Rate 0.71 Hz, Depth 80 % (a 2.5 ms sweep), Feedback +60 % (gain
        // 0.57), Mix 1:1, Level 0 dB, Spread on (the channels sweep apart), Sync. off.
        {"Veltrim",
         "Veltrim Flanger (ours)",
         Api::Vst2,
         "",
         "",
         "",
         {{"Delay", 0.75f},
          {"Rate", 0.5f},
          {"Depth", 0.8f},
          {"Feedback", 0.8f},
          {"Mix", 0.5f},
          {"Level", 0.8f},
          {"Spread", 1.0f},
          {"Sync.", 0.0f}}},
        // Giant flange: one delay (Double delay off), swept over 6 ms at 0.7 Hz, feedback +57 %,
        // half wet.
        {"SWH_GiantFlange",
         "SWH Giant flange",
         Api::Ladspa,
         "swh-plugins",
         "giant_flange_1437.so",
         "giantFlange",
         {{"Double delay", 0.0f},
          {"LFO frequency 1 (Hz)", 0.7f},
          {"Delay 1 range (s)", 0.006f},
          {"LFO frequency 2 (Hz)", 0.5f},
          {"Delay 2 range (s)", 0.0f},
          {"Feedback", 57.0f},
          {"Dry/Wet level", 0.5f}}},
        // DJ flanger: free LFO with a 1.43 s period (0.7 Hz), 4 ms depth, feedback +57 %.
        {"SWH_DJFlanger",
         "SWH DJ flanger",
         Api::Ladspa,
         "swh-plugins",
         "dj_flanger_1438.so",
         "djFlanger",
         {{"LFO sync", 0.0f},
          {"LFO period (s)", 1.43f},
          {"LFO depth (ms)", 4.0f},
          {"Feedback (%)", 57.0f}}},
        // Flanger: 3.16 ms base delay, 2.5 ms slowdown swing at 0.7 Hz, feedback 0.57.
        {"SWH_Flanger",
         "SWH Flanger",
         Api::Ladspa,
         "swh-plugins",
         "flanger_1191.so",
         "flanger",
         {{"Delay base (ms)", 3.16f},
          {"Max slowdown (ms)", 2.5f},
          {"LFO frequency (Hz)", 0.7f},
          {"Feedback", 0.57f}}},
        // TAP Chorus/Flanger (it has no feedback): 3.16 ms delay, 80 % depth at 0.7 Hz,
        // channels 180 degrees apart, dry and wet at 0 dB.
        {"TAP_ChorusFlanger",
         "TAP Chorus/Flanger",
         Api::Ladspa,
         "tap-plugins",
         "tap_chorusflanger.so",
         "tap_chorusflanger",
         {{"Frequency [Hz]", 0.7f},
          {"L/R Phase Shift [deg]", 180.0f},
          {"Depth [%]", 80.0f},
          {"Delay [ms]", 3.16f},
          {"Contour [Hz]", 100.0f},
          {"Dry Level [dB]", 0.0f},
          {"Wet Level [dB]", 0.0f}}},
        // CAPS ChorusI: 3.16 ms delay, 2.5 ms width at 0.7 Hz, feedback 0.57, blend and
        // feedforward 0.5.
        {"CAPS_ChorusI",
         "CAPS ChorusI",
         Api::Ladspa,
         "caps",
         "caps.so",
         "ChorusI",
         {{"t (ms)", 3.16f},
          {"width (ms)", 2.5f},
          {"rate (Hz)", 0.7f},
          {"blend", 0.5f},
          {"feedforward", 0.5f},
          {"feedback", 0.57f}}},
        // GxFlanger: DEPTH 3, WIDTH 2.5 ms at 0.7 Hz, feedback +0.57, half wet.
        {"Gx_Flanger",
         "GxFlanger",
         Api::Lv2,
         "guitarix-lv2",
         "",
         "http://guitarix.sourceforge.net/plugins/gx_flanger#_flanger",
         {{"depth", 3.0f},
          {"width", 2.5f},
          {"freq", 0.7f},
          {"feedback", 0.57f},
          {"dry_wet", 50.0f},
          {"mix", 0.0f}}},
        // Calf Flanger: 3.16 ms minimum delay, 2.5 ms depth at 0.7 Hz, feedback 0.57, channels
        // 180 degrees apart, wet and dry at 1.
        {"Calf_Flanger",
         "Calf Flanger",
         Api::Lv2,
         "calf-plugins",
         "",
         "http://calf.sourceforge.net/plugins/Flanger",
         {{"min_delay", 3.16f},
          {"mod_depth", 2.5f},
          {"mod_rate", 0.7f},
          {"feedback", 0.57f},
          {"stereo", 180.0f},
          {"amount", 1.0f},
          {"dry", 1.0f},
          {"on", 1.0f},
          {"lfo", 1.0f}}},
        // MDA ThruZero (controls 0 to 1): rate 0.3, full depth 0.43 with depth mod 1, mix 0.5,
        // feedback 0.8 (its scale is bipolar around 0.5).
        {"MDA_ThruZero",
         "MDA ThruZero",
         Api::Lv2,
         "mda-lv2",
         "",
         "http://drobilla.net/plugins/mda/ThruZero",
         {{"rate", 0.3f},
          {"depth", 0.43f},
          {"mix", 0.5f},
          {"feedback", 0.8f},
          {"depth_mod", 1.0f}}},
    };
    return peers;
}

const PeerEntry* findPeer(const std::string& id) {
    for (const auto& peer : peerTable()) {
        if (peer.id == id) return &peer;
    }
    return nullptr;
}

OpenResult openPeer(const PeerEntry& peer, const std::string& ourLibrary) {
    switch (peer.api) {
        case Api::Vst2:
            return openOurs(ourLibrary, peer.controls, kSampleRate, kMaxBlock);
        case Api::Ladspa:
            return openLadspa(peer.file, peer.label, peer.controls, kSampleRate);
        case Api::Lv2:
            return openLv2(peer.label, peer.controls, kSampleRate);
    }
    return {nullptr, "unknown plug-in interface"};
}

const NoiseInput& noiseInput() {
    static const NoiseInput input = [] {
        NoiseInput noise;
        std::mt19937 random(7);
        std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
        noise.left.resize(kNoiseFrames);
        noise.right.resize(kNoiseFrames);
        for (int i = 0; i < kNoiseFrames; ++i) {
            noise.left[i] = uniform(random);
            noise.right[i] = uniform(random);
        }
        return noise;
    }();
    return input;
}

std::string preRoll(StereoProcessor& processor, int blockFrames, std::vector<float>& outL,
                    std::vector<float>& outR) {
    const NoiseInput& noise = noiseInput();
    const int blocks = static_cast<int>(kSampleRate) / blockFrames + 1;
    int offset = 0;
    for (int block = 0; block < blocks; ++block) {
        processor.process(noise.left.data() + offset, noise.right.data() + offset, outL.data(),
                          outR.data(), blockFrames);
        offset = (offset + blockFrames) % kNoiseFrames;
    }
    double energy = 0.0;
    for (int i = 0; i < blockFrames; ++i) {
        if (!std::isfinite(outL[i]) || !std::isfinite(outR[i])) return "non-finite output";
        energy += double(outL[i]) * outL[i] + double(outR[i]) * outR[i];
    }
    return energy > 0.0 ? "" : "silent output";
}

}  // namespace veltrim::peers

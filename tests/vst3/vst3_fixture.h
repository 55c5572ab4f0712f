// SPDX-License-Identifier: MIT
// What the VST 3 tests share: the built bundle loaded once per process through our own VST 3
// host, the VST 2 library beside it as the reference for texts and audio, and small helpers
// for instances, test signals and state chunks.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tools/host/test_host.h"
#include "tools/vst3host/vst3_host.h"

namespace veltrim::vst3test {

using namespace veltrim::vst3host;

// The class ID: fixed forever once released.
inline constexpr vst3::Uid kClassId = vst3::makeUid(0xDA10A321, 0x046C4796, 0xBBE8A141, 0x1089B4D1);
inline constexpr int kControls = 8;
inline constexpr vst3::ParamID kProgramParam = 8;
inline constexpr int kPrograms = 16;
inline constexpr double kRate = 44100.0;
inline constexpr int kMaxBlock = 4096;

// Both editions, loaded once for the whole process.
class Vst3Test : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!module) {
            std::string error;
            module = Module::load(bundleFromEnvironment(VELTRIM_VST3_BUNDLE_DEFAULT), &error);
            ASSERT_TRUE(module) << error;
        }
        if (!vst2Library) {
            std::string error;
            vst2Library = host::PluginLibrary::load(
                host::pluginPathFromEnvironment(VELTRIM_PLUGIN_DEFAULT), &error);
            ASSERT_TRUE(vst2Library) << error;
        }
    }

    // A new VST 3 instance, initialized; started at kRate when `start`.
    std::unique_ptr<Instance> makeInstance(bool start = true) {
        std::string error;
        auto instance = Instance::create(*module, kClassId.bytes, hostApplication, &error);
        EXPECT_TRUE(instance) << error;
        if (instance && start) {
            EXPECT_TRUE(instance->start(kRate, kMaxBlock));
        }
        return instance;
    }

    // A new VST 2 instance, switched on at kRate.
    std::unique_ptr<host::HostedPlugin> makeVst2() {
        auto plugin = std::make_unique<host::HostedPlugin>(*vst2Library);
        EXPECT_TRUE(plugin->valid());
        plugin->setSampleRate(static_cast<float>(kRate));
        plugin->setBlockSize(kMaxBlock);
        plugin->mainsChanged(true);
        return plugin;
    }

    static inline std::unique_ptr<Module> module;
    static inline std::unique_ptr<host::PluginLibrary> vst2Library;
    static inline HostApplication hostApplication;
};

// A test signal with tones inside the feedback band and some noise, from frame `start`.
inline void fillSignal(StereoBlock& block, long start) {
    std::uint32_t noise = 618u + static_cast<std::uint32_t>(start);
    for (int i = 0; i < block.frames(); ++i) {
        const double t = static_cast<double>(start + i);
        noise = noise * 1664525u + 1013904223u;
        const float n = static_cast<float>(static_cast<std::int32_t>(noise)) / 2147483648.0f;
        block.inL[i] = static_cast<float>(0.3 * std::sin(0.031 * t) + 0.05 * n);
        block.inR[i] = static_cast<float>(0.3 * std::sin(0.047 * t + 1.0) - 0.05 * n);
    }
}

// The state chunk as the plug-ins write it: "VLTF", version, current program, then 16 programs
// of eight little-endian floats and a 24-byte zero-padded name.
inline constexpr std::size_t kChunkHeader = 12;
inline constexpr std::size_t kChunkProgram = 8 * 4 + 24;
inline constexpr std::size_t kChunkSize = kChunkHeader + kPrograms * kChunkProgram;

struct ChunkProgram {
    float values[kControls];
    std::string name;
};

inline std::uint32_t readU32(const std::vector<std::uint8_t>& chunk, std::size_t at) {
    return static_cast<std::uint32_t>(chunk[at]) | static_cast<std::uint32_t>(chunk[at + 1]) << 8 |
           static_cast<std::uint32_t>(chunk[at + 2]) << 16 |
           static_cast<std::uint32_t>(chunk[at + 3]) << 24;
}

inline void writeU32(std::vector<std::uint8_t>& chunk, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) chunk[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::size_t valueOffset(int program, int index) {
    return kChunkHeader + static_cast<std::size_t>(program) * kChunkProgram + 4 * index;
}
inline std::size_t nameOffset(int program) {
    return kChunkHeader + static_cast<std::size_t>(program) * kChunkProgram + 32;
}

inline float chunkValue(const std::vector<std::uint8_t>& chunk, int program, int index) {
    const std::uint32_t bits = readU32(chunk, valueOffset(program, index));
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

inline void setChunkValue(std::vector<std::uint8_t>& chunk, int program, int index, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof v);
    writeU32(chunk, valueOffset(program, index), bits);
}

inline std::string chunkName(const std::vector<std::uint8_t>& chunk, int program) {
    const char* at = reinterpret_cast<const char*>(chunk.data() + nameOffset(program));
    return std::string(at, strnlen(at, 24));
}

}  // namespace veltrim::vst3test

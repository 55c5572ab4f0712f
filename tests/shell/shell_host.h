// SPDX-License-Identifier: MIT
// What the shell tests share: the built plug-in loaded once per test process, a fixture with one
// fresh instance per test, and host buffers that show whether the plug-in wrote into them.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tools/host/test_host.h"

namespace veltrim::test {

// The factory presets as a host first sees them: name and the eight values per program.
struct ExpectedProgram {
    const char* name;
    std::array<float, 8> values;  // Delay, Rate, Depth, Feedback, Mix, Level, Spread, Sync.
};

inline constexpr std::array<ExpectedProgram, 16> kFactoryPrograms{{
    {"Electric Guitar #1", {0.8f, 0.6f, 0.5f, 0.85f, 0.5f, 0.8f, 1.0f, 1.0f}},
    {"Electric Guitar #2", {0.5f, 0.9f, 0.3f, 0.2f, 0.5f, 0.8f, 1.0f, 0.0f}},
    {"Electric Guitar #3", {0.4f, 0.8f, 0.5f, 0.15f, 0.5f, 0.8f, 1.0f, 0.0f}},
    {"Electric Guitar #4", {0.3f, 0.5f, 0.8f, 0.1f, 0.5f, 0.8f, 1.0f, 0.0f}},
    {"Electric Guitar #5", {0.2f, 0.95f, 0.5f, 0.7f, 0.5f, 0.8f, 1.0f, 0.0f}},
    {"Electric Guitar #6", {0.6f, 0.7f, 1.0f, 0.6f, 0.5f, 0.8f, 1.0f, 0.0f}},
    {"Electric Guitar #7", {0.4f, 0.65f, 0.3f, 0.0f, 0.7f, 0.8f, 1.0f, 1.0f}},
    {"Electric Guitar #8", {0.1f, 1.0f, 0.5f, 0.75f, 1.0f, 0.7f, 1.0f, 0.0f}},
    {"Electric Guitar #9", {0.7f, 0.7f, 0.7f, 0.5f, 0.5f, 0.8f, 1.0f, 1.0f}},
    {"Waving String Pad", {0.5f, 0.1f, 1.0f, 0.05f, 0.5f, 0.8f, 0.0f, 1.0f}},
    {"Spacy Cymbal", {0.3f, 0.3f, 1.0f, 0.5f, 0.5f, 0.8f, 1.0f, 1.0f}},
    {"Bucket on Head", {0.6f, 0.5f, 0.0f, 0.95f, 1.0f, 0.8f, 1.0f, 0.0f}},
    {"Your Sound Here", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.8f, 1.0f, 0.0f}},
    {"Your Sound Here", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.8f, 1.0f, 0.0f}},
    {"Your Sound Here", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.8f, 1.0f, 0.0f}},
    {"Your Sound Here", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.8f, 1.0f, 0.0f}},
}};

inline std::string pluginPath() {
    return host::pluginPathFromEnvironment(VELTRIM_PLUGIN_DEFAULT);
}

// The library stays loaded until the process ends, as in a host; null (with `error`) on
// failure. It is never unloaded: that would unload the graphics libraries it depends on too,
// and the leak checker would count their load-time tables as lost.
inline const host::PluginLibrary* pluginLibrary(std::string* error = nullptr) {
    static std::string loadError;
    static const host::PluginLibrary* const library =
        host::PluginLibrary::load(pluginPath(), &loadError).release();
    if (error) *error = loadError;
    return library;
}

// One instance made by `main`, closed after the test.
class ShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        const host::PluginLibrary* library = pluginLibrary(&error);
        ASSERT_NE(library, nullptr) << error;
        plugin = std::make_unique<host::HostedPlugin>(*library);
        ASSERT_TRUE(plugin->valid());
    }

    // Sends a text opcode with a host buffer and tells what became of the buffer.
    struct TextResult {
        vst2::VstIntPtr answer;
        bool untouched;
        std::string text;
    };
    TextResult textOpcode(vst2::VstInt32 opcode, vst2::VstInt32 index, vst2::VstIntPtr value = 0) {
        // A pattern no plug-in text contains, terminated, so that an untouched buffer still reads.
        std::vector<char> buffer(256, '#');
        buffer.back() = 0;
        const std::vector<char> before = buffer;
        const vst2::VstIntPtr answer = plugin->dispatch(opcode, index, value, buffer.data());
        buffer.back() = 0;
        return {answer, buffer == before, std::string(buffer.data())};
    }

    std::unique_ptr<host::HostedPlugin> plugin;
};

// A host buffer with guard bytes on both sides, to see that a copy stays inside `size` bytes.
class GuardedBuffer {
  public:
    explicit GuardedBuffer(std::size_t size) : bytes(size + 2 * kGuard, kCanary), size(size) {}
    char* data() { return bytes.data() + kGuard; }
    bool guardsIntact() const {
        for (std::size_t i = 0; i < kGuard; ++i)
            if (bytes[i] != kCanary || bytes[kGuard + size + i] != kCanary) return false;
        return true;
    }
    // The text up to its terminator, or everything inside when there is none.
    std::string text() const {
        const char* start = bytes.data() + kGuard;
        const void* end = std::memchr(start, 0, size);
        return end ? std::string(start) : std::string(start, size);
    }

  private:
    static constexpr std::size_t kGuard = 16;
    static constexpr char kCanary = '\x5A';
    std::vector<char> bytes;
    std::size_t size;
};

}  // namespace veltrim::test

// SPDX-License-Identifier: MIT
#include "plugin/programs.h"

#include <cstring>
#include <thread>

namespace veltrim {

// Each value is the single float nearest to the decimal shown.
const std::array<FactoryPreset, kNumPrograms> factoryPresets{{
    // name                  Delay  Rate   Depth Feedb. Mix   Level Spread Sync.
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

void APluginProgram::setName(const char* text) {
    // Make the count odd; another writer's odd count is waited out. The characters are stored
    // with release and loaded with acquire: a reader that sees one of them sees the odd count
    // after it, and copies again.
    std::uint32_t count = version.load(std::memory_order_relaxed);
    while ((count & 1u) != 0 ||
           !version.compare_exchange_weak(count, count + 1, std::memory_order_relaxed)) {
        if ((count & 1u) != 0) {
            std::this_thread::yield();
            count = version.load(std::memory_order_relaxed);
        }
    }
    int i = 0;
    for (; i < kProgramNameCapacity - 1 && text[i] != 0; ++i)
        name[i].store(text[i], std::memory_order_release);
    for (; i < kProgramNameCapacity; ++i) name[i].store(0, std::memory_order_release);
    version.store(count + 2, std::memory_order_release);
}

void APluginProgram::copyName(char* text) const {
    char copy[kProgramNameCapacity];
    for (;;) {
        const std::uint32_t before = version.load(std::memory_order_acquire);
        if ((before & 1u) == 0) {
            for (int i = 0; i < kProgramNameCapacity; ++i)
                copy[i] = name[i].load(std::memory_order_acquire);
            if (version.load(std::memory_order_relaxed) == before) break;
        }
        std::this_thread::yield();
    }
    copy[kProgramNameCapacity - 1] = 0;
    std::memcpy(text, copy, std::strlen(copy) + 1);
}

}  // namespace veltrim

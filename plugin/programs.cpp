#include "plugin/programs.h"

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

APluginProgram::APluginProgram(const FactoryPreset& preset) {
    for (int i = 0; i < kNumParams; ++i)
        values[i].store(preset.values[i], std::memory_order_relaxed);
    setName(preset.name);
}

void APluginProgram::setName(const char* text) {
    int i = 0;
    for (; i < kProgramNameCapacity - 1 && text[i] != 0; ++i) name[i] = text[i];
    name[i] = 0;
}

}  // namespace veltrim

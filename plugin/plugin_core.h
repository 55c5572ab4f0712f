// SPDX-License-Identifier: MIT
// The format-neutral plug-in: the eight parameters with their clamp, the sixteen live programs,
// the value texts and the engine with its per-block transport input. Each plug-in format (VST 2,
// LV2) is a thin layer that turns its host's calls into calls on this class; none of it knows a
// host interface or a window.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/flanger_engine.h"
#include "engine/params.h"
#include "plugin/parameters.h"
#include "plugin/programs.h"
#include "plugin/state.h"

namespace veltrim {

inline constexpr const char* kEffectName = "Veltrim Flanger";
inline constexpr const char* kVendorName = "Quellmar Audio";
inline constexpr const char* kProductName = "Veltrim Flanger";

class PluginCore {
  public:
    // Programs from the factory presets, the engine reset at 44,100 Hz, program 0 selected.
    PluginCore() noexcept;
    PluginCore(const PluginCore&) = delete;
    PluginCore& operator=(const PluginCore&) = delete;

    // --- Parameters: any thread ------------------------------------------------------------
    // Clamps the value, then, for an index in 0..7, stores it in the parameters and in the
    // current program. Answers whether it stored it.
    bool setParameter(int index, float value) noexcept;
    // An index above 7 reads parameter 7, one below 0 reads parameter 0.
    float parameter(int index) const noexcept;
    const ParamArray& parameters() const noexcept { return params; }
    // The value text of parameter `index` (0..7) for the current values and sync rate; empty for
    // the switches. Control thread: it formats text.
    ShortText displayText(int index) const;
    // The value text of parameter `index` (0..7) at `value` (clamped), the others as they are,
    // at the sync rate that Rate value would run at (syncNoteLengthFor); for a host that asks
    // about a value it has not set. Control thread.
    ShortText displayTextAt(int index, float value) const;
    // The value a typed text names for parameter `index` (parameterValueFromText), the others as
    // they are. Control thread.
    std::optional<TextValue> valueFromText(int index, const char* typed) const;

    // --- Programs: the host's control thread -----------------------------------------------
    int currentProgram() const noexcept { return curProgram.load(std::memory_order_relaxed); }
    // Makes `program` current and sets the eight parameters from it in ascending order; false
    // (nothing changed) for an index outside 0..15.
    bool selectProgram(int program) noexcept;
    // The program a text names: the first whose name it is, else its number 0..15 written out
    // whole; -1 for none.
    int programFromText(const char* text) const;
    APluginProgram& program(int index) { return programs[static_cast<std::size_t>(index)]; }
    const APluginProgram& program(int index) const {
        return programs[static_cast<std::size_t>(index)];
    }

    // --- State: the host's control thread --------------------------------------------------
    // The state chunk (plugin/state.h): the current program and all sixteen programs.
    std::vector<std::uint8_t> saveState() const;
    // Restores a chunk that saveState wrote, bit for bit, and sets the eight parameters from its
    // current program. A chunk that is not whole and valid is refused as a whole: nothing
    // changes, and the answer says why.
    StateError loadState(const std::uint8_t* data, std::size_t size) noexcept;
    // The same from a stream: `readExactly(data, size)` reads exactly `size` bytes or answers
    // false. It reads the header, then exactly the rest of the chunk that the header announces;
    // what follows stays in the stream (a host's preset file holds more).
    template <class ReadExactly>
    StateError loadStateFrom(ReadExactly&& readExactly) {
        std::vector<std::uint8_t> chunk(kStateHeaderSize);
        if (!readExactly(chunk.data(), kStateHeaderSize)) return StateError::truncated;
        const std::size_t size = stateChunkSize(chunk.data());
        if (size < kStateHeaderSize) return loadState(chunk.data(), chunk.size());  // says why
        chunk.resize(size);
        if (!readExactly(chunk.data() + kStateHeaderSize, size - kStateHeaderSize))
            return StateError::truncated;
        return loadState(chunk.data(), chunk.size());
    }

    // How long the current settings ring after the input falls silent, in seconds: the longest
    // delay the sweep reaches, repeated until the feedback has decayed by 120 dB, plus the
    // filters' own ring. Infinite if the feedback could sustain itself. Any thread.
    double tailSeconds() const noexcept;

    // --- Audio: the audio thread -----------------------------------------------------------
    // The engine reset: clears the signal history at `sampleRate` (an unusable rate keeps the
    // last usable one).
    void reset(double sampleRate) noexcept { engine.reset(sampleRate); }
    // Whether a block at the host's `sampleRate` must reset the engine first: a usable rate
    // other than the one it runs at.
    bool sampleRateChanged(double sampleRate) const noexcept {
        return engine.sampleRateChanged(sampleRate);
    }
    // Whether the next block follows a host transport (Sync. on).
    bool syncEnabled() const noexcept { return engine.syncEnabled(); }
    // One block: the control update with the host's transport (null without one; ignored with
    // Sync. off), then the frames, replaced or, with `accumulate`, added to the outputs. Any
    // missing buffer, or frames <= 0, skips the frames but not the update.
    void processBlock(const TransportInfo* transport, const float* inL, const float* inR,
                      float* outL, float* outR, std::int32_t frames, bool accumulate) noexcept;
    // A fixed noise sequence from now on, so that two cores can be compared to the bit (tests).
    void seedNoiseForTesting(std::uint64_t seed) noexcept { engine.seedNoiseForTesting(seed); }
    // The tempo-sync rate of the last block (L/128 cycles per beat). Any thread.
    std::uint16_t syncNoteLength() const noexcept { return engine.syncNoteLength(); }
    // The sync rate a Rate value `rate` would run at, at the tempo of the last synced block; the
    // engine's own before any. For value texts of values other than the live ones. Any thread.
    std::uint16_t syncNoteLengthFor(float rate) const noexcept {
        const double tempo = engine.syncTempo();
        return tempo >= 0.0 ? syncNoteLengthAt(rate, tempo) : engine.syncNoteLength();
    }

  private:
    ParamArray params{};
    std::array<APluginProgram, kNumPrograms> programs;
    std::atomic<int> curProgram{0};
    FlangerEngine engine{params};
};

}  // namespace veltrim

// SPDX-License-Identifier: MIT
// The stereo flanger engine: state, reset, per-sample step and the once-per-block control update.
//
// No host types: the plug-in hands in its parameter array, the host's sample rate and, in sync
// mode, the tempo and song position it read. Everything runs on the audio thread except
// syncNoteLength() and syncTempo(), which any thread may read. Nothing is allocated after
// construction.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/frame_kernels.h"
#include "engine/noise.h"
#include "engine/params.h"

namespace veltrim {

// What the plug-in read from the host's time information for this block.
struct TransportInfo {
    double tempo;      // beats (quarter notes) per minute
    double samplePos;  // song position in samples
};

// The filters' coefficients as singles, for tests and tools: second-order sections in direct
// form II. The low-pass (write path, twice the sample rate) stores its feedback coefficients
// negated and adds them; the band-pass (feedback path, engine/bandpass.h) stores them as they are
// and subtracts them.
struct LowpassCoefficients {
    float b0, b1, b2, a1, a2;
};
struct BandpassCoefficients {
    float b0, b1, b2, a1, a2;
};

// The control values that updateControls derives once per block.
struct ControlValues {
    uint32_t lfoIncrement;  // LFO phase step per input sample, 2^32 is one cycle
    uint16_t delayOffset;   // cells from writeIndex back to the read base
    float modDepth;         // sweep width in cells, the largest read position
    float wetGain;
    float dryGain;
};

class FlangerEngine {
  public:
    static constexpr int kLineLength = 65536;  // cells; a cell is half an input sample
    static constexpr double kDefaultSampleRate = 44100.0;

    // Seeds its own noise generator from the clock and resets at 44,100 Hz.
    explicit FlangerEngine(const ParamArray& params) noexcept;
    FlangerEngine(const FlangerEngine&) = delete;
    FlangerEngine& operator=(const FlangerEngine&) = delete;

    // Rates the design serves: finite, above 1,800 Hz and low enough that 10 ms still fits the
    // delay line (below about 3.27 MHz).
    static bool isUsableSampleRate(double hostSampleRate) noexcept;

    // The engine reset (the plug-in's suspend): designs both filters for the rate and clears all
    // signal history and the sweep phase. An unusable rate resets at the last usable one
    // (44,100 Hz before any). Parameters and control values are kept.
    void reset(double hostSampleRate) noexcept;

    // Whether a block at the host's rate must reset first: a usable rate other than sampleRate().
    // NaN and the other unusable rates never call for one.
    bool sampleRateChanged(double hostSampleRate) const noexcept;
    // Block start: resets when sampleRateChanged; returns true if it did.
    bool checkSampleRate(double hostSampleRate) noexcept;

    bool syncEnabled() const noexcept;  // Sync. above 0.5

    // Once per block, before its samples. transport is null when Sync. is off or the host gave no
    // time information; a transport whose tempo is negative, above 999 or not a number, or whose
    // song position is not finite, counts as none. Without one the sweep runs at the free rate.
    void updateControls(const TransportInfo* transport) noexcept;

    // One stereo sample frame through the flanger (reads Feedback and Spread afresh).
    void processSample(float inL, float inR, float& outL, float& outR) noexcept;

    // The frames of one block, after checkSampleRate and updateControls. Replaces the outputs or,
    // with accumulate, adds to them (each sum rounded to float); frames <= 0 does nothing. If the
    // block left a value that is not finite, or beyond 1e30, in the filters, the feedback or the
    // delay lines, the signal history is cleared at the end of the block, so the next block is
    // finite again.
    void processBlock(const float* inL, const float* inR, float* outL, float* outR, int32_t frames,
                      bool accumulate) noexcept;

    double sampleRate() const noexcept { return sampleRate_; }
    uint16_t syncNoteLength() const noexcept {
        return syncNoteLength_.load(std::memory_order_relaxed);
    }
    double syncTempo() const noexcept { return syncTempo_.load(std::memory_order_relaxed); }

    // Read-only views for tests and tools.
    float delayScale() const noexcept { return delayScale_; }
    LowpassCoefficients lowpass() const noexcept;
    // The low-pass that reset designs for `rate` (it runs at twice the rate).
    static LowpassCoefficients lowpassDesign(double rate) noexcept;
    BandpassCoefficients bandpass() const noexcept;
    ControlValues controls() const noexcept {
        return {lfoIncrement_, delayOffset_, modDepth_, static_cast<float>(coefficients_.wet),
                static_cast<float>(coefficients_.dry)};
    }
    uint32_t lfoPhase() const noexcept { return lfoPhase_; }
    uint32_t syncPhase() const noexcept { return syncPhase_; }
    uint16_t writeIndex() const noexcept { return writeIndex_; }
    float feedbackL() const noexcept { return static_cast<float>(history_.feedback[0]); }
    float feedbackR() const noexcept { return static_cast<float>(history_.feedback[1]); }
    float delayCell(int channel, uint16_t index) const noexcept { return line(channel)[index]; }
    bool historyIsSilent() const noexcept;  // lines, filter states and feedback all zero

    // How processBlock runs its frames: the widest instruction set here, chosen at construction.
    frames::Isa isa() const noexcept { return isa_; }

    // Test hooks (the plug-in interface offers no way to reach them).
    void selectIsaForTesting(frames::Isa isa) noexcept;  // an available one
    // From now on every chunk that `kernel` fits (an available one) runs with it first, then
    // with the instruction set's own kernels; null restores its own.
    void preferKernelForTesting(const frames::KernelVariant* kernel) noexcept;
    void seedNoiseForTesting(uint64_t seed) noexcept;  // a fixed noise sequence from now on
    void silenceNoiseForTesting() noexcept;            // noise term exactly 0 until reseeded
    void setLfoPhaseForTesting(uint32_t phase) noexcept { lfoPhase_ = phase; }
    void setWriteIndexForTesting(uint16_t index) noexcept { writeIndex_ = index; }
    void setDelayCellForTesting(int channel, uint16_t index, float value) noexcept {
        line(channel)[index] = value;
    }

  private:
    float* line(int channel) noexcept { return channel == 0 ? delayBufferL_ : delayBufferR_; }
    const float* line(int channel) const noexcept {
        return channel == 0 ? delayBufferL_ : delayBufferR_;
    }
    double nextNoise() noexcept;
    // The frames of a block, a chunk at a time: the plan, the kernels of isa_, the outputs. True
    // if bit rounding's checks bound the history it left (cells, filter states, feedback) far
    // below kHistoryLimit, so that it needs no historyIsSound.
    bool processFrames(const float* inL, const float* inR, float* outL, float* outR, int32_t frames,
                       bool accumulate) noexcept;
    void processFramesPortable(const float* inL, const float* inR, float* outL, float* outR,
                               int32_t frames, bool accumulate) noexcept;
    // The sweep, the read cells, the noise and the inputs of the next `frames` frames, written
    // from writeIndex `write` on; advances lfoPhase_ and the noise generator.
    void planFrames(const float* inL, const float* inR, int frames, uint16_t write,
                    bool toNearest) noexcept;
    // One planned chunk through the first of kernels_ that fits it, its outputs into outL and
    // outR. Returns true if bit rounding ran it and passed its checks.
    bool runChunk(frames::History& history, int frames, const frames::Coefficients& c,
                  bool bitRounding, float* outL, float* outR) noexcept;
    void chooseKernels(const frames::KernelVariant* preferred) noexcept;
    void clearHistory() noexcept;
    // False if the filters, the feedback or the cells the last `frames` wrote hold a value that
    // is not finite or so large that the way out or the feedback loop could overflow.
    bool historyIsSound(int32_t frames) const noexcept;

    const ParamArray& params_;
    NoiseGenerator noise_;
    bool noiseSilenced_ = false;
    frames::Isa isa_;
    const frames::IsaKernels* isaKernels_;  // the plan, scan and kernels of isa_
    // The kernels that run a chunk, the first that fits first (the last fits every chunk).
    const frames::KernelVariant* kernels_[frames::kMaxChoices + 1] = {};
    int kernelCount_ = 0;
    bool anyBitRounding_ = false;  // a kernel of kernels_ rounds on the bits
    // Chunks to run without bit rounding: values that decay out of its range tend to stay out.
    int bitRoundingPause_ = 0;

    // The exponentials of updateControls for the parameter values they were last computed for.
    struct CachedPower {
        uint32_t valueBits = 0;
        bool valid = false;
        double result = 0.0;
    };
    CachedPower delayPower_, ratePower_, levelPower_;
    // The inputs of the last block's control values when the sweep ran at its free rate: the
    // bits of Delay, Rate, Depth, Mix and Level, and the rate the filters were designed for. A
    // block with the same inputs has the same control values.
    struct FreeControlsKey {
        uint32_t bits[5] = {};
        double sampleRate = 0.0;
        bool valid = false;
    };
    FreeControlsKey freeControls_;

    double sampleRate_ = kDefaultSampleRate;
    float delayScale_ = 0.0f;
    int historyReach_ = 0;  // cells a read can reach back at Delay 1, at this rate

    // Control values (updateControls).
    uint32_t lfoIncrement_ = 0;
    uint16_t delayOffset_ = 0;
    float modDepth_ = 0.0f;
    std::atomic<uint16_t> syncNoteLength_{0};
    std::atomic<double> syncTempo_{-1.0};  // of the last synced block; -1 before any
    // The filters' coefficients (reset) and the gains (updateControls), singles held in doubles
    // as the per-sample step and the frame kernels alike compute with them.
    frames::Coefficients coefficients_{};

    // Sweep and write position.
    uint32_t lfoPhase_ = 0;
    uint32_t syncPhase_ = 0;
    uint16_t writeIndex_ = 0;

    // Signal history.
    // The filter states and feedback values, singles held in doubles in the form the frame
    // kernels carry them (its writeIndex is set from writeIndex_ for each block).
    frames::History history_{};

    // Both lines in one array. The right line starts 2 KiB + 64 bytes past the 256 KiB mark, so
    // that cells of equal index fall into different cache sets instead of evicting each other.
    static constexpr int kLineGap = 528;
    static_assert(kLineGap >= frames::kLineCopies && kLineLength == frames::kLineCells);
    alignas(64) float lines_[2 * kLineLength + kLineGap + frames::kLineCopies];
    float* const delayBufferL_ = lines_;
    float* const delayBufferR_ = lines_ + kLineLength + kLineGap;

    // Scratch of the chunk being processed: its plan, and its outputs where they are added to
    // the host's.
    frames::ChunkPlan plan_;
    int planReadLag_ = 0;  // whole frames by which the planned reads lie behind their writes
    alignas(16) float outScratch_[2][frames::kChunk];
};

}  // namespace veltrim

// The flanger's frame loop in SIMD form: the per-frame plan the engine prepares ahead of the
// recursions, and the kernels that run the recursions over it, left channel in the low lane and
// right in the high lane of one register of doubles.
//
// Every kernel performs the per-sample step's arithmetic operation for operation: each formula in
// double, each stored value rounded to single. A fused multiply-add is used only where its
// product is one of two single values, which a double holds exactly, so that it rounds exactly as
// the separate multiply and add do. The kernels differ only in speed.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/noise.h"

namespace veltrim::frames {

// Frames planned and run at a time; a block is cut into chunks of at most this many frames.
inline constexpr int kChunk = 256;

// What a frame needs besides the filter states, all of it independent of the signal path.
struct alignas(16) FramePlan {
    double in[2];         // input samples, left and right
    double inDry[2];      // input x dryGain (exact: a product of two singles)
    double fraction[2];   // readFraction of the left and the right read
    double rest[2];       // 1 - readFraction
    uint32_t cell[4];     // readIndex left, right; readIndexNext left, right
    double noise;         // noiseValue
    double feedbackGain;  // (Feedback - 0.5) x 2, exact
};

// What the plan of a chunk reads: the inputs, the control values and the two parameters that the
// per-sample step reads afresh for every frame.
struct PlanInput {
    const float* inL;
    const float* inR;
    double modDepth, dryGain;
    uint32_t lfoIncrement;
    uint16_t delayOffset;
    uint16_t writeIndex;  // where the chunk's first write goes
    const std::atomic<float>* spread;
    const std::atomic<float>* feedback;
    bool noiseSilenced;  // the noise term is 0
};

// Both filters' coefficients and the wet gain, widened to double.
struct Coefficients {
    double lpB0, lpB1, lpB2, lpA1, lpA2;
    double bpB0, bpB1, bpB2, bpA1, bpA2;
    double wet;
};

// The signal history that a kernel carries from frame to frame, as doubles that hold single
// values: index 0 left, 1 right.
struct alignas(16) History {
    double lowpassZ1[2], lowpassZ2[2];
    double bandpassZ1[2], bandpassZ2[2];
    double feedback[2];
    uint16_t writeIndex;
};

// Where the kernels write.
struct Lines {
    float* left;
    float* right;
    float* outPairs;  // the outputs of frame i at [2i] (left) and [2i + 1] (right)
};

// Reads that lie this many frames or more behind the writes of their own frame let a kernel
// run the band-pass recursion that many frames ahead of the low-pass one.
inline constexpr int kReadLead = 3;
// runFusedBitRounding pairs the band-pass of frame i + kPairedLead with the low-pass of frame i
// where the reads lie kPairedLead + 1 frames or more behind.
inline constexpr int kPairedLead = 2;

// readLag: the fewest whole frames by which any read of the chunk lies behind its frame's writes
// (the cells readIndexNext and the newest cell of a frame are 2 x readLag or more apart).

// Plans `frames` frames from lfoPhase on, advancing lfoPhase and the noise generator as the
// per-sample step does. Returns the chunk's readLag.
int planSse2(FramePlan* plan, int frames, const PlanInput& in, uint32_t& lfoPhase,
             NoiseGenerator& noise) noexcept;
// The same with AVX2, four frames at a time; needs fusedKernelsAvailable().
int planFused(FramePlan* plan, int frames, const PlanInput& in, uint32_t& lfoPhase,
              NoiseGenerator& noise) noexcept;

// SSE2, any x86-64 processor.
void runSse2(History& history, const FramePlan* plan, int frames, int readLag,
             const Coefficients& c, const Lines& lines) noexcept;

// AVX2 with fused multiply-add; needs fusedKernelsAvailable() and an even write index.
void runFused(History& history, const FramePlan* plan, int frames, int readLag,
              const Coefficients& c, const Lines& lines) noexcept;

// As runFused, but rounds the low-pass nodes, the recursion that limits the loop, with integer
// arithmetic on the bits of the double instead of converting to single and back. That is the
// same rounding (to nearest, ties to even) for every value that is zero or between 2^-126 and
// 2^128 in magnitude, in the default rounding mode. Returns false if a node fell outside that
// range: then the chunk's results are void, and it must be run again from the same history
// with runFused (it writes no cell that the run again reads before rewriting it, as long as
// 2 x frames + the read distance stays within the line).
bool runFusedBitRounding(History& history, const FramePlan* plan, int frames, int readLag,
                         const Coefficients& c, const Lines& lines) noexcept;

// True where the processor has AVX2 and FMA.
bool fusedKernelsAvailable() noexcept;

}  // namespace veltrim::frames

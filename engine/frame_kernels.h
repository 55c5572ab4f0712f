// SPDX-License-Identifier: MIT
// The flanger's frame loop in SIMD form: the per-frame plan the engine prepares ahead of the
// recursions, and the kernels that run the recursions over it, left channel in the low lane and
// right in the high lane of one register of doubles.
//
// Every kernel performs the per-sample step's arithmetic operation for operation: each formula in
// double, each stored value rounded to single. A fused multiply-add is used only where its
// product is one of two single values, which a double holds exactly, so that it rounds exactly as
// the separate multiply and add do. The kernels differ only in speed.
#pragma once

#include <cstdint>

#include "engine/noise.h"

namespace veltrim::frames {

// Frames planned and run at a time; a block is cut into chunks of at most this many frames.
inline constexpr int kChunk = 256;

// What the frames of a chunk need besides the filter states, all of it independent of the
// signal path, in arrays per quantity (pairs of doubles per frame: left, right, so that the
// pairs of neighbouring frames are neighbours too; the read cells per channel).
struct ChunkPlan {
    alignas(32) double in[2 * kChunk];         // input samples
    alignas(32) double inDry[2 * kChunk];      // input x dryGain (exact: two singles)
    alignas(32) double fraction[2 * kChunk];   // readFraction of the two reads
    alignas(32) double rest[2 * kChunk];       // 1 - readFraction
    alignas(32) double noise[2 * kChunk];      // noiseValue, twice
    alignas(32) double feedbackGain[4];        // (Feedback - 0.5) x 2 (exact), in every lane
    alignas(32) uint32_t cell[2][kChunk];      // readIndex, left and right
    alignas(32) uint32_t nextCell[2][kChunk];  // readIndexNext, left and right
};

// What the plan of a chunk reads: the inputs, the control values and the two parameters that the
// per-sample step reads afresh for every frame. The engine reads those two once per chunk, at its
// start: a host's change from another thread lands between chunks (at most 256 frames apart),
// which no host can tell from a change that its thread happened to make there.
struct PlanInput {
    const float* inL;
    const float* inR;
    double modDepth, dryGain;
    uint32_t lfoIncrement;
    uint16_t delayOffset;
    uint16_t writeIndex;  // where the chunk's first write goes
    double spread;        // Spread, as the chunk's frames read it
    double feedback;      // Feedback, the same
    bool noiseSilenced;   // the noise term is 0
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

// Cells of a line, and the cells after its end that runFusedBitRounding may use for copies of
// its first ones (so that a cell and the one after it are always neighbours in memory); no other
// kernel reads or writes them.
inline constexpr int kLineCells = 65536;
inline constexpr int kLineCopies = 2;

// Where the kernels write: two lines of kLineCells + kLineCopies cells.
struct Lines {
    float* left;
    float* right;
    float* outLeft;  // the outputs of frame i at outLeft[i] and outRight[i]
    float* outRight;
};

// Reads that lie this many frames or more behind the writes of their own frame let a kernel
// run the band-pass recursion that many frames ahead of the low-pass one.
inline constexpr int kReadLead = 3;
// runFusedBitRounding pairs the band-pass of frame i + kPairedLead with the low-pass of frame i
// where the reads lie kPairedLead + 1 frames or more behind.
inline constexpr int kPairedLead = 2;
// Two frames per step: band-pass frames i + kPairedLead2 and the next with low-pass frames i and
// i + 1, where the reads lie kPairedLead2 + 2 + kPairedSlack frames or more behind.
inline constexpr int kPairedLead2 = 3;
// The same with the band-pass kPairedLead2Far frames ahead where the reads lie far enough
// behind: the feedback of a step's band-pass frames then has a whole step more to arrive.
inline constexpr int kPairedLead2Far = 5;
// Frames of lag beyond those the paired kernels need for their recursions before
// runFusedBitRounding chooses them: a read of a cell stored one loop step before would hold up
// both recursions. The paired kernels use this slack to store a step's cells one step later.
inline constexpr int kPairedSlack = 2;

// readLag: the fewest whole frames by which any read of the chunk lies behind its frame's writes
// (the cells readIndexNext and the newest cell of a frame are 2 x readLag or more apart).

// Plans `frames` frames from lfoPhase on, advancing lfoPhase and the noise generator as the
// per-sample step does. Returns the chunk's readLag.
int planSse2(ChunkPlan& plan, int frames, const PlanInput& in, uint32_t& lfoPhase,
             NoiseGenerator& noise) noexcept;
// The same with AVX2, eight frames at a time; needs fusedKernelsAvailable().
int planFused(ChunkPlan& plan, int frames, const PlanInput& in, uint32_t& lfoPhase,
              NoiseGenerator& noise) noexcept;
// The same with AVX-512, sixteen frames at a time; needs wideKernelsAvailable().
int planWide(ChunkPlan& plan, int frames, const PlanInput& in, uint32_t& lfoPhase,
             NoiseGenerator& noise) noexcept;

// SSE2, any x86-64 processor.
void runSse2(History& history, const ChunkPlan& plan, int frames, int readLag,
             const Coefficients& c, const Lines& lines) noexcept;

// AVX2 with fused multiply-add; needs fusedKernelsAvailable() and an even write index.
void runFused(History& history, const ChunkPlan& plan, int frames, int readLag,
              const Coefficients& c, const Lines& lines) noexcept;

// As runFused, but rounds the low-pass nodes, the recursion that limits the loop, with integer
// arithmetic on the bits of the double instead of converting to single and back (and, where
// the reads lie far enough behind, steps the band-pass in the other half of the same 256-bit
// registers, rounded the same way). That is the same rounding (to nearest, ties to even) for
// every value that is zero or between 2^-126 and 2^128 in magnitude, in the default rounding
// mode. The paired kernels round ties away from zero, which is two steps shorter on the
// recursion's path, and look for ties beside it. Returns false if a value so rounded fell
// outside 2^-126 to 2^97 in magnitude, was an exact tie in a paired kernel, or was zero in the
// double-step one (which meets zero only while the lines are still silent, after a reset):
// then the chunk's results are void, and it must be run again from the same history with
// runFused (it writes no cell that the run again reads before rewriting it, as long as
// 2 x frames + the read distance stays within the line). The double-step kernel also writes the
// copies after the end of each line (kLineCopies).
//
// Every low-pass and band-pass node a run that returns true computed lay below 2^97. A cell is
// (node x b0 + z1 x b1) + z2 x b2 over three low-pass nodes, and the low-pass design gives
// b0 + b1 + b2 = 4 / d with d > 1; the band-pass output has |b0| + |b1| + |b2| = 2 b0 < 2, and
// the feedback is at most that output. So where the filter states the run started from lay
// below 2^97 too, every cell it wrote lies below 2^99 (6.4e29) and every state and feedback
// value it left below 2^98, give or take the rounding of the coefficients.
bool runFusedBitRounding(History& history, const ChunkPlan& plan, int frames, int readLag,
                         const Coefficients& c, const Lines& lines) noexcept;
// The same, compiled for processors with AVX-512 (for its registers); needs
// wideKernelsAvailable().
bool runWideBitRounding(History& history, const ChunkPlan& plan, int frames, int readLag,
                        const Coefficients& c, const Lines& lines) noexcept;

// The largest magnitude among `count` floats from `left` on and `count` from `right` on, as the
// bits of a non-negative float (so that infinities and NaNs compare above every finite
// magnitude).
uint32_t largestMagnitudeBitsSse2(const float* left, const float* right, int count) noexcept;
uint32_t largestMagnitudeBitsFused(const float* left, const float* right, int count) noexcept;
uint32_t largestMagnitudeBitsWide(const float* left, const float* right, int count) noexcept;

// True where the processor has AVX2 and FMA.
bool fusedKernelsAvailable() noexcept;
// True where it also has AVX-512 (F and VL).
bool wideKernelsAvailable() noexcept;

}  // namespace veltrim::frames

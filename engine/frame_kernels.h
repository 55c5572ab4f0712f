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
#include <span>
#include <string_view>

#include "engine/bandpass.h"
#include "engine/noise.h"

namespace veltrim::frames {

// Frames planned and run at a time; a block is cut into chunks of at most this many frames.
inline constexpr int kChunk = 256;

// What the frames of a chunk need besides the filter states, all of it independent of the
// signal path, in arrays per quantity: the singles as singles (pairs per frame: left, right, so
// that the pairs of neighbouring frames are neighbours too), the read cells per channel. The
// kernels widen them as they load them.
struct ChunkPlan {
    alignas(64) float in[2 * kChunk];        // input samples
    alignas(64) float fraction[2 * kChunk];  // readFraction of the two reads
    alignas(64) float noise[kChunk];         // noiseValue, for both channels
    alignas(32) double feedbackGain[4];      // (Feedback - 0.5) x 2 (exact), in every lane
    alignas(32) uint32_t cell[2][kChunk];    // readIndex, left and right (readIndexNext follows)
};

// What the plan of a chunk reads: the inputs, the control values and the two parameters that the
// per-sample step reads afresh for every frame. The engine reads those two once per chunk, at its
// start: a host's change from another thread lands between chunks (at most 256 frames apart),
// which no host can tell from a change that its thread happened to make there.
struct PlanInput {
    const float* inL;
    const float* inR;
    double modDepth;
    uint32_t lfoIncrement;
    uint16_t delayOffset;
    uint16_t writeIndex;  // where the chunk's first write goes
    double spread;        // Spread, as the chunk's frames read it
    double feedback;      // Feedback, the same
    bool noiseSilenced;   // the noise term is 0
};

// Both filters' coefficients and the two gains, singles held in doubles: the engine's one copy
// of them. The low-pass stores its feedback coefficients negated and adds them.
struct Coefficients {
    double lpB0, lpB1, lpB2, lpA1, lpA2;
    bandpass::Coefficients bp;
    double wet, dry;
};

// The signal history that a kernel carries from frame to frame, as doubles that hold single
// values: index 0 left, 1 right.
struct alignas(16) History {
    double lowpassZ1[2], lowpassZ2[2];
    double bandpassZ1[2], bandpassZ2[2];
    double feedback[2];
    uint16_t writeIndex;
};

// Cells of a line, and the cells after its end that the double-step paired kernels use for
// copies of its first ones (so that a cell and the one after it are always neighbours in
// memory); no other kernel reads or writes them.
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
// The paired kernels step the band-pass of frame i + lead with the low-pass of frame i in one
// register: one frame per step with lead kPairedLead, two frames per step with lead
// kPairedLead2, or kPairedLead2Far where the reads lie far enough behind (the feedback of a
// step's band-pass frames then has a whole step more to arrive).
inline constexpr int kPairedLead = 2;
inline constexpr int kPairedLead2 = 3;
inline constexpr int kPairedLead2Far = 5;
// Frames of lag beyond those the paired kernels need for their recursions: a read of a cell
// stored one loop step before would hold up both recursions. They use this slack to store a
// step's cells one step later.
inline constexpr int kPairedSlack = 2;

// readLag: the fewest whole frames by which any read of the chunk lies behind its frame's writes
// (the cells readIndexNext and the newest cell of a frame are 2 x readLag or more apart).

// How the engine runs its frames: the per-sample step frame by frame (Portable, any processor),
// or the plan and kernels built for one instruction set. Every way gives the same output, bit
// for bit.
enum class Isa : uint8_t {
    Portable,  // the per-sample step
    Sse2,      // every x86-64 processor: both channels as the lanes of one register
    Avx2,      // AVX2 and FMA (a fused multiply-add only where its product is exact)
    Avx512,    // AVX2, FMA and AVX-512 (F and VL): 32 registers, the plan sixteen frames at a time
};
inline constexpr Isa kIsas[] = {Isa::Portable, Isa::Sse2, Isa::Avx2, Isa::Avx512};
const char* isaName(Isa isa) noexcept;  // "Portable", "Sse2", "Avx2", "Avx512"
bool isaAvailable(Isa isa) noexcept;
Isa fastestIsa() noexcept;  // the widest this processor has

// Plans `frames` frames from lfoPhase on, advancing lfoPhase and the noise generator as the
// per-sample step does. Returns the chunk's readLag.
using PlanKernel = int (*)(ChunkPlan& plan, int frames, const PlanInput& in, uint32_t& lfoPhase,
                           NoiseGenerator& noise) noexcept;
// The largest magnitude among `count` floats from `left` on and `count` from `right` on, as the
// bits of a non-negative float (so that infinities and NaNs compare above every finite
// magnitude).
using ScanKernel = uint32_t (*)(const float* left, const float* right, int count) noexcept;

// Runs frames [0, frames) of a planned chunk from the history, writes their cells and outputs,
// and leaves the history after them. Returns false only from a kernel that rounds on the bits.
using RunKernel = bool (*)(History& history, const ChunkPlan& plan, int frames,
                           const Coefficients& c, const Lines& lines) noexcept;

// One way to run a chunk. Every variant performs the per-sample step's arithmetic operation for
// operation and gives the same result, bit for bit, for every chunk that meets its conditions.
//
// The bit-rounding variants round the low-pass nodes, the recursion that limits the loop, with
// integer arithmetic on the bits of the double instead of converting to single and back, and
// step the band-pass in the other half of the same 256-bit registers, rounded the same way. That
// is the same rounding (to nearest, ties to even) for every value that is zero or between 2^-126
// and 2^128 in magnitude, in the default rounding mode. They round ties away from zero, which is
// two steps shorter on the recursion's path, and look for ties beside it. Such a variant returns
// false if a value so rounded fell outside 2^-126 to 2^97 in magnitude, was an exact tie, or was
// zero in the double-step ones (which meet zero only while the lines are still silent): then the
// chunk's results are void, and it must run again from the same history with an exact variant
// (it writes no cell that the run again reads before rewriting it, as long as 2 x frames + the
// read distance stays within the line). The double-step ones also write the copies after the end
// of each line (kLineCopies).
//
// Every low-pass and band-pass node a run that returns true computed lay below 2^97. A cell is
// (node x b0 + z1 x b1) + z2 x b2 over three low-pass nodes, and the low-pass design gives
// b0 + b1 + b2 = 4 / d with d > 1; the band-pass output has |b0| + |b1| + |b2| = 2 b0 < 2, and
// the feedback is at most that output. So where the filter states the run started from lay
// below 2^97 too, every cell it wrote lies below 2^99 (6.4e29) and every state and feedback
// value it left below 2^98, give or take the rounding of the coefficients.
struct KernelVariant {
    const char* name;
    Isa isa;
    int leastLag;       // the chunk's readLag must be at least this
    bool evenWrite;     // the chunk's first write must go to an even cell (paired stores)
    bool bilinearOnly;  // low-pass b1 = 2 b0 = 2 b2 and band-pass b1 = 0, as the design gives
    bool bitRounding;   // may return false; the chunk then runs again with an exact variant
    RunKernel run;

    bool fits(int readLag, const Coefficients& c, uint16_t writeIndex) const noexcept {
        return readLag >= leastLag && (!evenWrite || (writeIndex & 1u) == 0) &&
               (!bilinearOnly || (c.lpB1 == 2.0 * c.lpB0 && c.lpB2 == c.lpB0 && c.bp.b1 == 0.0));
    }
};

// Every variant that is built, for the dispatch and the tests alike.
std::span<const KernelVariant> kernelVariants() noexcept;
const KernelVariant* findKernel(std::string_view name) noexcept;

// What one instruction set runs: its plan, its scan, and the kernels that run a chunk. The first
// of `kernels` that fits a chunk runs it, and the first exact one after it that fits runs the
// chunk again where a bit-rounding one voided it; the list ends with a kernel that fits every
// chunk. `measured` names the processors whose measurements the list follows
// (bench/results/kernels.md); every processor with the instruction set takes it.
inline constexpr int kMaxChoices = 7;
struct IsaKernels {
    Isa isa;
    const char* measured;
    PlanKernel plan;
    ScanKernel scan;
    const KernelVariant* kernels[kMaxChoices];
};
const IsaKernels& kernelsFor(Isa isa) noexcept;  // Portable has the SSE2 scan, and no kernels

}  // namespace veltrim::frames

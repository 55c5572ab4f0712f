// SPDX-License-Identifier: MIT
// The flanger engine: reset and filter design, the per-sample step and the control update.
#include "engine/flanger_engine.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>

#include "engine/flanger_math.h"

namespace veltrim {

using flanger::kFeedbackLimit;
using flanger::nearest;
using flanger::wrapU16;
using flanger::wrapU32;

namespace {

// Low-pass corner: 125664 rad/s (20,000.05 Hz) from 44,100 Hz up, below that 2.618 x rate,
// the ratio the upper branch has at 48,000 Hz.
constexpr float kLowpassCorner = 125664.0f;
constexpr double kLowpassCornerPerHz = 2.618;
constexpr float kLowpassQ = 0.707f;
// The fastest tempo, in beats per minute, that the sweep follows.
constexpr double kMaxTempo = 999.0;

// Cells in 10 ms are 65534 x delayScale; the two added cells keep every read behind the newest.
constexpr double kCellsPerScale = 65534.0;
constexpr uint16_t kReadGuard = 2;

// History beyond this magnitude is cleared like a non-finite one: from there the gains on the
// way out (up to 2 from the interpolation, up to 2 from the wet gain) or around the feedback
// loop could overflow a float. Any real signal stays many decades below it.
constexpr float kHistoryLimit = 1e30f;

// A chunk with bit rounding writes 2 x kChunk cells before it may be run again; the reads of that
// run must not reach back into them (they wrap round the line only beyond this distance).
constexpr int kBitRoundingReach = FlangerEngine::kLineLength - 2 * frames::kChunk - 2;
// Chunks that run without bit rounding after one whose low-pass left the exact range.
constexpr int kBitRoundingPause = 16;

// Round to nearest, from two sums the other modes round otherwise (reading the register stalls).
bool roundsToNearest() noexcept {
    double one = 1.0;
    asm volatile("" : "+x"(one));  // summed at every call, in the mode of that moment
    return one + 0x1.8p-53 == 0x1.0000000000001p0 && one + 0x1p-54 == 1.0;
}

// Level gain G x 0.063096 runs from 0.063096 (-24 dB) to 1.99526 (+6 dB); the base is their ratio.
constexpr double kLevelBase = 31.622606821351591226;
constexpr double kLevelFloor = 0.063096;

float designDelayScale(double rate) {
    return static_cast<float>((0.01 * rate) / 32768.0);
}

bool tenMillisecondsFit(double rate) {
    // delayOffset at Delay 1; above 65,535 cells the 16-bit offset would wrap.
    const double cells = nearest(kCellsPerScale * static_cast<double>(designDelayScale(rate)));
    return cells + kReadGuard <= 65535.0;
}

}  // namespace

uint64_t NoiseGenerator::clockSeed(const void* salt) noexcept {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return static_cast<uint64_t>(ticks) ^
           (reinterpret_cast<uintptr_t>(salt) * 0x9E3779B97F4A7C15ULL);
}

FlangerEngine::FlangerEngine(const ParamArray& params) noexcept
    : params_(params),
      noise_(NoiseGenerator::clockSeed(this)),
      isa_(frames::fastestIsa()),
      isaKernels_(&frames::kernelsFor(isa_)) {
    chooseKernels(nullptr);
    std::memset(lines_, 0, sizeof lines_);
    reset(kDefaultSampleRate);
}

bool FlangerEngine::isUsableSampleRate(double hostSampleRate) noexcept {
    return std::isfinite(hostSampleRate) && hostSampleRate > 1800.0 &&
           tenMillisecondsFit(hostSampleRate);
}

void FlangerEngine::reset(double hostSampleRate) noexcept {
    if (isUsableSampleRate(hostSampleRate)) sampleRate_ = hostSampleRate;
    const double rate = sampleRate_;

    writeIndex_ = 0;
    lfoPhase_ = 0;
    delayScale_ = designDelayScale(rate);
    historyReach_ = static_cast<int>(nearest(kCellsPerScale * delayScale_)) + kReadGuard;

    const LowpassCoefficients lp = lowpassDesign(rate);
    frames::Coefficients& c = coefficients_;
    c.lpB0 = lp.b0;
    c.lpB1 = lp.b1;
    c.lpB2 = lp.b2;
    c.lpA1 = lp.a1;
    c.lpA2 = lp.a2;
    c.bp = bandpass::design(rate);

    clearHistory();
    syncPhase_ = 0;
    syncNoteLength_.store(0, std::memory_order_relaxed);
}

LowpassCoefficients FlangerEngine::lowpassDesign(double rate) noexcept {
    // Bilinear transform of 1 / (s^2 + s/Q + 1), prewarped at w; the feedback coefficients
    // stored negated, as the recursion adds them.
    const double w =
        rate >= 44100.0 ? kLowpassCorner : static_cast<float>(kLowpassCornerPerHz * rate);
    const double q = kLowpassQ;
    const double x = (w / rate) * 0.25;  // pi f / (2 rate) for a filter at 2 x rate
    const double k = static_cast<float>(std::cos(x) / std::sin(x));
    const double d = k * k + (k / q + 1.0);
    return {static_cast<float>(1.0 / d), static_cast<float>(2.0 / d), static_cast<float>(1.0 / d),
            static_cast<float>((2.0 * k * k - 2.0) / d),
            static_cast<float>(-(k * k + (1.0 - k / q)) / d)};
}

LowpassCoefficients FlangerEngine::lowpass() const noexcept {
    const frames::Coefficients& c = coefficients_;
    return {static_cast<float>(c.lpB0), static_cast<float>(c.lpB1), static_cast<float>(c.lpB2),
            static_cast<float>(c.lpA1), static_cast<float>(c.lpA2)};
}

BandpassCoefficients FlangerEngine::bandpass() const noexcept {
    const bandpass::Coefficients& c = coefficients_.bp;
    return {static_cast<float>(c.b0), static_cast<float>(c.b1), static_cast<float>(c.b2),
            static_cast<float>(c.a1), static_cast<float>(c.a2)};
}

bool FlangerEngine::sampleRateChanged(double hostSampleRate) const noexcept {
    // The same rate, as in nearly every block, needs no test of its use.
    return hostSampleRate != sampleRate_ && isUsableSampleRate(hostSampleRate);
}

bool FlangerEngine::checkSampleRate(double hostSampleRate) noexcept {
    if (!sampleRateChanged(hostSampleRate)) return false;
    reset(hostSampleRate);
    return true;
}

bool FlangerEngine::syncEnabled() const noexcept {
    return params_[kParamSync].load(std::memory_order_relaxed) > 0.5f;
}

void FlangerEngine::clearHistory() noexcept {
    history_ = frames::History{};
    std::memset(lines_, 0, sizeof lines_);
}

bool FlangerEngine::historyIsSound(int32_t frames) const noexcept {
    // The bits of a non-negative float order as its value, and those of infinities and NaNs
    // lie above every finite one: one unsigned maximum over the magnitudes tests them all.
    const uint32_t limitBits = std::bit_cast<uint32_t>(kHistoryLimit);
    // The ten filter and feedback states as singles (exact: they hold singles), left then right.
    const frames::History& h = history_;
    float states[10];
    for (int channel = 0; channel < 2; ++channel) {
        const double pairs[] = {h.lowpassZ1[channel], h.lowpassZ2[channel], h.bandpassZ1[channel],
                                h.bandpassZ2[channel], h.feedback[channel]};
        for (int k = 0; k < 5; ++k) states[5 * channel + k] = static_cast<float>(pairs[k]);
    }
    uint32_t largest = isaKernels_->scan(states, states + 5, 5);
    // The cells this block wrote that a read can still reach: at most the distance at Delay 1.
    // Older cells were tested by the block that wrote them.
    const auto written =
        static_cast<int>(std::min<int64_t>(2 * static_cast<int64_t>(frames), historyReach_));
    const frames::ScanKernel cellsLargest = isaKernels_->scan;
    // The range [writeIndex_ - written, writeIndex_), in at most two pieces round the end.
    const int end = writeIndex_;
    const int start = end - written;
    if (start >= 0) {
        largest =
            std::max(largest, cellsLargest(delayBufferL_ + start, delayBufferR_ + start, written));
    } else {
        largest = std::max(largest, cellsLargest(delayBufferL_ + kLineLength + start,
                                                 delayBufferR_ + kLineLength + start, -start));
        largest = std::max(largest, cellsLargest(delayBufferL_, delayBufferR_, end));
    }
    return largest <= limitBits;
}

bool FlangerEngine::historyIsSilent() const noexcept {
    for (const float* line : {delayBufferL_, delayBufferR_})
        for (int i = 0; i < kLineLength; ++i)
            if (line[i] != 0.0f) return false;
    const frames::History& h = history_;
    for (const double* pair : {h.lowpassZ1, h.lowpassZ2, h.bandpassZ1, h.bandpassZ2, h.feedback})
        if (pair[0] != 0.0 || pair[1] != 0.0) return false;
    return true;
}

void FlangerEngine::seedNoiseForTesting(uint64_t seed) noexcept {
    noise_.seed(seed);
    noiseSilenced_ = false;
}

void FlangerEngine::silenceNoiseForTesting() noexcept {
    noiseSilenced_ = true;
}

double FlangerEngine::nextNoise() noexcept {
    return noiseSilenced_ ? 0.5 : noise_.next();
}

namespace {

// base^exponent, computed again only when the parameter value differs in any bit from the one of
// the last block: knobs stand still far more often than they move.
template <typename Cache>
double cachedPower(Cache& cache, double base, float exponent) {
    const auto bits = std::bit_cast<uint32_t>(exponent);
    if (!cache.valid || cache.valueBits != bits) {
        cache.result = std::pow(base, static_cast<double>(exponent));
        cache.valueBits = bits;
        cache.valid = true;
    }
    return cache.result;
}

}  // namespace

void FlangerEngine::updateControls(const TransportInfo* transport) noexcept {
    const float delay = params_[kParamDelay].load(std::memory_order_relaxed);
    const float rate = params_[kParamRate].load(std::memory_order_relaxed);
    const double depth = params_[kParamDepth].load(std::memory_order_relaxed);
    const double mix = params_[kParamMix].load(std::memory_order_relaxed);
    const float level = params_[kParamLevel].load(std::memory_order_relaxed);

    // Hosts send tempos up to 999 beats per minute; faster ones would sweep the delay faster than
    // the line is sampled (aliased, and pumping the feedback loop), so they count as none.
    const bool usableTransport = transport != nullptr && transport->tempo >= 0.0 &&
                                 transport->tempo <= kMaxTempo &&
                                 std::isfinite(transport->samplePos);
    const bool synced = syncEnabled() && usableTransport;
    if (!synced) {
        // Knobs stand still far more often than they move: most blocks change nothing here. Bits
        // compared one by one as formed: a key stored and compared in wider words waits on it.
        const uint32_t bits[5] = {std::bit_cast<uint32_t>(delay), std::bit_cast<uint32_t>(rate),
                                  std::bit_cast<uint32_t>(static_cast<float>(depth)),
                                  std::bit_cast<uint32_t>(static_cast<float>(mix)),
                                  std::bit_cast<uint32_t>(level)};
        const uint32_t* last = freeControls_.bits;
        if (freeControls_.valid && freeControls_.sampleRate == sampleRate_ && bits[0] == last[0] &&
            bits[1] == last[1] && bits[2] == last[2] && bits[3] == last[3] && bits[4] == last[4])
            return;
        freeControls_ =
            FreeControlsKey{{bits[0], bits[1], bits[2], bits[3], bits[4]}, sampleRate_, true};
    } else {
        freeControls_.valid = false;
    }

    const double delayFraction =
        static_cast<float>(0.01 * cachedPower(delayPower_, 100.0, delay));  // 10 ms units
    double frequency = static_cast<float>(0.05 * cachedPower(ratePower_, 200.0, rate));  // Hz
    if (synced) {
        const double tempo = transport->tempo;
        const uint16_t noteLength = flanger::syncNoteLength(rate, tempo);
        syncNoteLength_.store(noteLength, std::memory_order_relaxed);
        syncTempo_.store(tempo, std::memory_order_relaxed);
        frequency = static_cast<float>(noteLength * tempo / 7680.0);
        // The phase an LFO at this rate would have reached since the start of the song.
        const uint32_t phase =
            wrapU32(nearest(4294967296.0 * frequency * transport->samplePos / sampleRate_));
        if (phase != syncPhase_) lfoPhase_ = phase;
        syncPhase_ = phase;
    }

    lfoIncrement_ = wrapU32(nearest(4294967296.0 * frequency / sampleRate_));
    const double scale = delayScale_;
    modDepth_ = static_cast<float>(kCellsPerScale * depth * delayFraction * scale);
    delayOffset_ = static_cast<uint16_t>(wrapU16(nearest(kCellsPerScale * delayFraction * scale)) +
                                         kReadGuard);
    const double gain = cachedPower(levelPower_, kLevelBase, level);
    coefficients_.wet = static_cast<float>(gain * (kLevelFloor * mix));
    coefficients_.dry = static_cast<float>(gain * ((1.0 - mix) * kLevelFloor));
}

void FlangerEngine::processSample(float inL, float inR, float& outL, float& outR) noexcept {
    const double feedback = params_[kParamFeedback].load(std::memory_order_relaxed);
    const double spread = params_[kParamSpread].load(std::memory_order_relaxed);
    const frames::Coefficients& c = coefficients_;
    frames::History& h = history_;  // singles held in doubles, index 0 left and 1 right
    const float in[2] = {inL, inR};

    // Write: input + feedback + noise, held for two cells and smoothed by the low-pass.
    const float noise = flanger::noiseValue(nextNoise());
    for (int step = 0; step < 2; ++step, ++writeIndex_) {
        for (int ch = 0; ch < 2; ++ch) {
            const float signal =
                static_cast<float>((static_cast<double>(in[ch]) + h.feedback[ch]) + noise);
            const float node =
                static_cast<float>((h.lowpassZ1[ch] * c.lpA1 + signal) + h.lowpassZ2[ch] * c.lpA2);
            line(ch)[writeIndex_] =
                static_cast<float>((static_cast<double>(node) * c.lpB0 + h.lowpassZ1[ch] * c.lpB1) +
                                   h.lowpassZ2[ch] * c.lpB2);
            h.lowpassZ2[ch] = h.lowpassZ1[ch];
            h.lowpassZ1[ch] = node;
        }
    }

    // Sweep: the phase before this sample's advance gives the shaped triangle.
    const float lfo = flanger::lfoValue(lfoPhase_);
    lfoPhase_ += lfoIncrement_;

    // Read: a larger position reads a newer cell, a shorter delay. The right channel's swing is
    // scaled by 1 - 2 Spread: together at 0, still at 0.5, mirrored at 1 (the left's factor 1
    // leaves the value exact).
    const auto base = static_cast<uint16_t>(writeIndex_ - delayOffset_);
    const double swing[2] = {1.0, 1.0 - spread * 2.0};
    float* const out[2] = {&outL, &outR};
    for (int ch = 0; ch < 2; ++ch) {
        const float* cells = line(ch);
        const flanger::ReadPoint point =
            flanger::readPoint(static_cast<float>((swing[ch] * lfo + 0.5) * modDepth_));
        const auto index = static_cast<uint16_t>(base + point.offset);
        const float delayed = flanger::interpolate(
            cells[index], cells[static_cast<uint16_t>(index + 1)], point.fraction);
        // Mix.
        *out[ch] = static_cast<float>(static_cast<double>(delayed) * c.wet +
                                      static_cast<double>(in[ch]) * c.dry);
        // Feed back: band-passed at the base rate so that the loop cannot run away at the
        // extremes.
        const double band = bandpass::step(delayed, h.bandpassZ1[ch], h.bandpassZ2[ch], c.bp);
        h.feedback[ch] = static_cast<float>((((feedback - 0.5) * band) * 2.0) * kFeedbackLimit);
    }
}

void FlangerEngine::processBlock(const float* inL, const float* inR, float* outL, float* outR,
                                 int32_t frames, bool accumulate) noexcept {
    if (frames <= 0) return;
    // History that the checks of bit rounding bounded needs no test.
    if (!processFrames(inL, inR, outL, outR, frames, accumulate) && !historyIsSound(frames))
        clearHistory();
}

void FlangerEngine::selectIsaForTesting(frames::Isa isa) noexcept {
    if (!frames::isaAvailable(isa)) return;
    isa_ = isa;
    isaKernels_ = &frames::kernelsFor(isa);
    chooseKernels(nullptr);
}

void FlangerEngine::preferKernelForTesting(const frames::KernelVariant* kernel) noexcept {
    chooseKernels(kernel != nullptr && frames::isaAvailable(kernel->isa) ? kernel : nullptr);
}

void FlangerEngine::chooseKernels(const frames::KernelVariant* preferred) noexcept {
    kernelCount_ = 0;
    if (preferred != nullptr) kernels_[kernelCount_++] = preferred;
    for (const frames::KernelVariant* kernel : isaKernels_->kernels)
        if (kernel != nullptr) kernels_[kernelCount_++] = kernel;
    anyBitRounding_ = false;
    for (int k = 0; k < kernelCount_; ++k) anyBitRounding_ |= kernels_[k]->bitRounding;
}

void FlangerEngine::planFrames(const float* inL, const float* inR, int frames, uint16_t write,
                               bool toNearest) noexcept {
    const frames::PlanInput in{inL,
                               inR,
                               modDepth_,
                               lfoIncrement_,
                               delayOffset_,
                               write,
                               params_[kParamSpread].load(std::memory_order_relaxed),
                               params_[kParamFeedback].load(std::memory_order_relaxed),
                               noiseSilenced_};
    // The wider plans round parts of the sweep on their bits, which rounds to nearest.
    const frames::PlanKernel plan =
        toNearest ? isaKernels_->plan : frames::kernelsFor(frames::Isa::Sse2).plan;
    planReadLag_ = plan(plan_, frames, in, lfoPhase_, noise_);
}

bool FlangerEngine::runChunk(frames::History& history, int frames, const frames::Coefficients& c,
                             bool bitRounding, float* outL, float* outR) noexcept {
    const frames::Lines lines{delayBufferL_, delayBufferR_, outL, outR};
    if (bitRounding && bitRoundingPause_ > 0) {
        --bitRoundingPause_;
        bitRounding = false;
    }
    for (int k = 0; k < kernelCount_; ++k) {
        const frames::KernelVariant& kernel = *kernels_[k];
        if (!kernel.fits(planReadLag_, c, history.writeIndex)) continue;
        if (!kernel.bitRounding) {
            kernel.run(history, plan_, frames, c, lines);
            return false;
        }
        if (!bitRounding) continue;
        const frames::History before = history;
        if (kernel.run(history, plan_, frames, c, lines)) return true;
        // Void: the first exact kernel that fits runs the chunk again.
        history = before;
        bitRoundingPause_ = kBitRoundingPause;
        bitRounding = false;
    }
    return false;  // not reached: the last kernel of every list fits every chunk
}

// Each chunk is planned before it runs, so that the host may hand in the same buffers for input
// and output. The kernels write the outputs straight into the host's buffers, which a chunk run
// again overwrites in full; outputs to be added to the host's go through scratch first.
bool FlangerEngine::processFrames(const float* inL, const float* inR, float* outL, float* outR,
                                  int32_t frames, bool accumulate) noexcept {
    if (isa_ == frames::Isa::Portable) {
        processFramesPortable(inL, inR, outL, outR, frames, accumulate);
        return false;
    }
    const frames::Coefficients& c = coefficients_;
    frames::History& history = history_;
    history.writeIndex = writeIndex_;
    // Bit rounding copies the rounding to nearest; a chunk run again must not have overwritten
    // a cell that it reads before rewriting it.
    const bool toNearest = roundsToNearest();
    const bool bitRounding = anyBitRounding_ && delayOffset_ <= kBitRoundingReach && toNearest;
    // Chunks that pass bit rounding leave every cell below 2^99 and every state below 2^98 when
    // the filter states they start from lie below 2^97; the first chunk starts from the
    // block's (a NaN fails the test).
    constexpr double kBoundedStates = 0x1p97;
    bool historyBounded =
        bitRounding && std::max({std::fabs(history.lowpassZ1[0]), std::fabs(history.lowpassZ1[1]),
                                 std::fabs(history.lowpassZ2[0]), std::fabs(history.lowpassZ2[1]),
                                 std::fabs(history.bandpassZ1[0]), std::fabs(history.bandpassZ1[1]),
                                 std::fabs(history.bandpassZ2[0]),
                                 std::fabs(history.bandpassZ2[1])}) < kBoundedStates;
    static_assert(2.0 * 2.0 * kBoundedStates < static_cast<double>(kHistoryLimit));

    for (int32_t done = 0; done < frames;) {
        const int n = static_cast<int>(std::min<int32_t>(frames - done, frames::kChunk));
        planFrames(inL + done, inR + done, n, history.writeIndex, toNearest);
        float* const left = outL + done;
        float* const right = outR + done;
        if (!accumulate) {
            historyBounded &= runChunk(history, n, c, bitRounding, left, right);
        } else {
            historyBounded &= runChunk(history, n, c, bitRounding, outScratch_[0], outScratch_[1]);
            for (int i = 0; i < n; ++i) {
                left[i] += outScratch_[0][i];
                right[i] += outScratch_[1][i];
            }
        }
        done += n;
    }

    writeIndex_ = history.writeIndex;
    return historyBounded;
}

void FlangerEngine::processFramesPortable(const float* inL, const float* inR, float* outL,
                                          float* outR, int32_t frames, bool accumulate) noexcept {
    for (int i = 0; i < frames; ++i) {
        float l, r;
        processSample(inL[i], inR[i], l, r);
        outL[i] = accumulate ? outL[i] + l : l;
        outR[i] = accumulate ? outR[i] + r : r;
    }
}

}  // namespace veltrim

// The flanger engine: reset and filter design, the per-sample step and the control update.
#include "engine/flanger_engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/flanger_math.h"

namespace veltrim {

using flanger::nearest;
using flanger::wrapU16;
using flanger::wrapU32;

namespace {

// Low-pass corner: 125664 rad/s (20,000.05 Hz) from 44,100 Hz up, below that 2.618 x rate,
// the ratio the upper branch has at 48,000 Hz.
constexpr float kLowpassCorner = 125664.0f;
constexpr double kLowpassCornerPerHz = 2.618;
constexpr float kLowpassQ = 0.707f;
// Band-pass around sqrt(100 x 8000) Hz with a 7,900 Hz wide prototype: -3 dB at 100 and 8,000 Hz.
constexpr float kBandpassCentre = 5619.8515625f;    // single(sqrt(800000) x 2 pi) rad/s
constexpr float kBandpassQ = 0.11321863532066345f;  // single(sqrt(800000) / 7900)

// Noise of at most 3e-8 on the write path keeps the recursive filters out of subnormal numbers.
constexpr double kNoiseAmplitude = 6e-8;
// Feedback gain is (Feedback - 0.5) x 2 x 0.95: +-0.95 at the ends, none at the middle.
constexpr double kFeedbackLimit = 0.95;

// Cells in 10 ms are 65534 x delayScale; the two added cells keep every read behind the newest.
constexpr double kCellsPerScale = 65534.0;
constexpr uint16_t kReadGuard = 2;

// History beyond this magnitude is cleared like a non-finite one: from there the gains on the
// way out (up to 2 from the interpolation, up to 2 from the wet gain) or around the feedback
// loop could overflow a float. Any real signal stays many decades below it.
constexpr float kHistoryLimit = 1e30f;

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
    : params_(params), noise_(NoiseGenerator::clockSeed(this)) {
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

    // Low-pass at twice the rate: bilinear transform of 1 / (s^2 + s/Q + 1), prewarped at w.
    {
        const double w =
            rate >= 44100.0 ? kLowpassCorner : static_cast<float>(kLowpassCornerPerHz * rate);
        const double q = kLowpassQ;
        const double x = (w / rate) * 0.25;  // pi f / (2 rate) for a filter at 2 x rate
        const double k = static_cast<float>(std::cos(x) / std::sin(x));
        const double d = k * k + (k / q + 1.0);
        lowpass_.b0 = static_cast<float>(1.0 / d);
        lowpass_.b1 = static_cast<float>(2.0 / d);
        lowpass_.b2 = static_cast<float>(1.0 / d);
        lowpass_.a1 = static_cast<float>((2.0 * k * k - 2.0) / d);
        lowpass_.a2 = static_cast<float>(-(k * k + (1.0 - k / q)) / d);
    }
    // Band-pass at the rate: bilinear transform of (s/Q0) / (s^2 + s/Q0 + 1), prewarped at f0.
    {
        const double w0 = kBandpassCentre;
        const double q0 = kBandpassQ;
        const double x0 = w0 * 0.5 / rate;
        const double k0 = static_cast<float>(std::cos(x0) / std::sin(x0));
        const double d0 = k0 * k0 + (k0 / q0 + 1.0);
        bandpass_.b0 = static_cast<float>((k0 / q0) / d0);
        bandpass_.b1 = 0.0f;
        bandpass_.b2 = static_cast<float>((-k0 / q0) / d0);
        bandpass_.a1 = static_cast<float>((2.0 - 2.0 * k0 * k0) / d0);
        bandpass_.a2 = static_cast<float>((k0 * k0 + (1.0 - k0 / q0)) / d0);
    }

    clearHistory();
    syncPhase_ = 0;
    syncNoteLength_.store(0, std::memory_order_relaxed);
}

bool FlangerEngine::checkSampleRate(double hostSampleRate) noexcept {
    if (!isUsableSampleRate(hostSampleRate) || hostSampleRate == sampleRate_) return false;
    reset(hostSampleRate);
    return true;
}

bool FlangerEngine::syncEnabled() const noexcept {
    return params_[kParamSync].load(std::memory_order_relaxed) > 0.5f;
}

void FlangerEngine::clearHistory() noexcept {
    lowpassL_ = lowpassR_ = bandpassL_ = bandpassR_ = FilterState{};
    feedbackL_ = feedbackR_ = 0.0f;
    std::memset(lines_, 0, sizeof lines_);
}

bool FlangerEngine::historyIsSound(int32_t frames) const noexcept {
    // Every comparison with NaN is false, so NaN fails the test as infinities and huge values do.
    bool sound = true;
    const float states[] = {lowpassL_.z1,  lowpassL_.z2,  lowpassR_.z1,  lowpassR_.z2,
                            bandpassL_.z1, bandpassL_.z2, bandpassR_.z1, bandpassR_.z2,
                            feedbackL_,    feedbackR_};
    for (float v : states) sound = sound && std::fabs(v) <= kHistoryLimit;
    // The cells this block wrote that a read can still reach: at most the distance at Delay 1.
    // Older cells were tested by the block that wrote them.
    const int reach = static_cast<int>(nearest(kCellsPerScale * delayScale_)) + kReadGuard;
    const int64_t written = std::min<int64_t>(2 * static_cast<int64_t>(frames), reach);
    for (int64_t i = 1; i <= written; ++i) {
        const auto cell = static_cast<uint16_t>(writeIndex_ - i);
        sound = sound && std::fabs(delayBufferL_[cell]) <= kHistoryLimit &&
                std::fabs(delayBufferR_[cell]) <= kHistoryLimit;
    }
    return sound;
}

bool FlangerEngine::historyIsSilent() const noexcept {
    for (float cell : lines_)
        if (cell != 0.0f) return false;
    const FilterState states[] = {lowpassL_, lowpassR_, bandpassL_, bandpassR_};
    for (const FilterState& s : states)
        if (s.z1 != 0.0f || s.z2 != 0.0f) return false;
    return feedbackL_ == 0.0f && feedbackR_ == 0.0f;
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

void FlangerEngine::updateControls(const TransportInfo* transport) noexcept {
    const double delay = params_[kParamDelay].load(std::memory_order_relaxed);
    const double rate = params_[kParamRate].load(std::memory_order_relaxed);
    const double depth = params_[kParamDepth].load(std::memory_order_relaxed);
    const double mix = params_[kParamMix].load(std::memory_order_relaxed);
    const double level = params_[kParamLevel].load(std::memory_order_relaxed);

    const double delayFraction = static_cast<float>(0.01 * std::pow(100.0, delay));  // 10 ms units
    double frequency = static_cast<float>(0.05 * std::pow(200.0, rate));             // Hz

    const bool usableTransport = transport != nullptr && std::isfinite(transport->tempo) &&
                                 transport->tempo >= 0.0 && std::isfinite(transport->samplePos);
    if (syncEnabled() && usableTransport) {
        const double tempo = transport->tempo;
        // L / 128 cycles per beat: 2^n x M(k), n from the Rate knob, M from the tempo.
        const uint16_t k = wrapU16(nearest(384.0 / tempo));
        double n = nearest(8.0 * rate);
        n = n >= 0.0 ? (n <= 8.0 ? n : 8.0) : 0.0;
        const auto noteLength =
            static_cast<uint16_t>((1u << static_cast<int>(n)) * flanger::tempoMultiplier(k));
        syncNoteLength_.store(noteLength, std::memory_order_relaxed);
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
    const double gain = std::pow(kLevelBase, level);
    wetGain_ = static_cast<float>(gain * (kLevelFloor * mix));
    dryGain_ = static_cast<float>(gain * ((1.0 - mix) * kLevelFloor));
}

void FlangerEngine::processSample(float inL, float inR, float& outL, float& outR) noexcept {
    const double feedback = params_[kParamFeedback].load(std::memory_order_relaxed);
    const double spread = params_[kParamSpread].load(std::memory_order_relaxed);
    const LowpassCoefficients& lp = lowpass_;
    const BandpassCoefficients& bp = bandpass_;

    // Write: input + feedback + noise, held for two cells and smoothed by the low-pass.
    const float noise = static_cast<float>((nextNoise() - 0.5) * kNoiseAmplitude);
    for (int step = 0; step < 2; ++step) {
        const float signalL = static_cast<float>((static_cast<double>(inL) + feedbackL_) + noise);
        const float signalR = static_cast<float>((static_cast<double>(inR) + feedbackR_) + noise);
        const float nodeL =
            static_cast<float>((static_cast<double>(lowpassL_.z1) * lp.a1 + signalL) +
                               static_cast<double>(lowpassL_.z2) * lp.a2);
        const float nodeR =
            static_cast<float>((static_cast<double>(lowpassR_.z1) * lp.a1 + signalR) +
                               static_cast<double>(lowpassR_.z2) * lp.a2);
        const float outCellL = static_cast<float>(
            (static_cast<double>(nodeL) * lp.b0 + static_cast<double>(lowpassL_.z1) * lp.b1) +
            static_cast<double>(lowpassL_.z2) * lp.b2);
        const float outCellR = static_cast<float>(
            (static_cast<double>(nodeR) * lp.b0 + static_cast<double>(lowpassR_.z1) * lp.b1) +
            static_cast<double>(lowpassR_.z2) * lp.b2);
        lowpassL_.z2 = lowpassL_.z1;
        lowpassR_.z2 = lowpassR_.z1;
        lowpassL_.z1 = nodeL;
        lowpassR_.z1 = nodeR;
        delayBufferL_[writeIndex_] = outCellL;
        delayBufferR_[writeIndex_] = outCellR;
        ++writeIndex_;
    }

    // Sweep: the phase before this sample's advance gives the shaped triangle.
    const float lfo = flanger::lfoValue(lfoPhase_);
    lfoPhase_ += lfoIncrement_;

    // Read: a larger position reads a newer cell, a shorter delay. The right channel's swing is
    // scaled by 1 - 2 Spread: together at 0, still at 0.5, mirrored at 1.
    const uint16_t base = static_cast<uint16_t>(writeIndex_ - delayOffset_);
    const float positionL = static_cast<float>((lfo + 0.5) * modDepth_);
    const flanger::ReadPoint pointL = flanger::readPoint(positionL);
    const uint16_t indexL = static_cast<uint16_t>(base + pointL.offset);
    const float delayedL = flanger::interpolate(
        delayBufferL_[indexL], delayBufferL_[static_cast<uint16_t>(indexL + 1)], pointL.fraction);

    const float positionR = static_cast<float>(((1.0 - spread * 2.0) * lfo + 0.5) * modDepth_);
    const flanger::ReadPoint pointR = flanger::readPoint(positionR);
    const uint16_t indexR = static_cast<uint16_t>(base + pointR.offset);
    const float delayedR = flanger::interpolate(
        delayBufferR_[indexR], delayBufferR_[static_cast<uint16_t>(indexR + 1)], pointR.fraction);

    // Mix.
    outL = static_cast<float>(static_cast<double>(delayedL) * wetGain_ +
                              static_cast<double>(inL) * dryGain_);
    outR = static_cast<float>(static_cast<double>(delayedR) * wetGain_ +
                              static_cast<double>(inR) * dryGain_);

    // Feed back: band-passed at the base rate so that the loop cannot run away at the extremes.
    const float nodeL = static_cast<float>(
        (static_cast<double>(delayedL) - static_cast<double>(bandpassL_.z1) * bp.a1) -
        static_cast<double>(bandpassL_.z2) * bp.a2);
    const float nodeR = static_cast<float>(
        (static_cast<double>(delayedR) - static_cast<double>(bandpassR_.z1) * bp.a1) -
        static_cast<double>(bandpassR_.z2) * bp.a2);
    const float bandL = static_cast<float>(
        (static_cast<double>(nodeL) * bp.b0 + static_cast<double>(bandpassL_.z1) * bp.b1) +
        static_cast<double>(bandpassL_.z2) * bp.b2);
    const float bandR = static_cast<float>(
        (static_cast<double>(nodeR) * bp.b0 + static_cast<double>(bandpassR_.z1) * bp.b1) +
        static_cast<double>(bandpassR_.z2) * bp.b2);
    bandpassL_.z2 = bandpassL_.z1;
    bandpassR_.z2 = bandpassR_.z1;
    bandpassL_.z1 = nodeL;
    bandpassR_.z1 = nodeR;
    feedbackL_ = static_cast<float>((((feedback - 0.5) * bandL) * 2.0) * kFeedbackLimit);
    feedbackR_ = static_cast<float>((((feedback - 0.5) * bandR) * 2.0) * kFeedbackLimit);
}

void FlangerEngine::processBlock(const float* inL, const float* inR, float* outL, float* outR,
                                 int32_t frames, bool accumulate) noexcept {
    if (frames <= 0) return;
    processFrames(inL, inR, outL, outR, frames, accumulate);
    if (!historyIsSound(frames)) clearHistory();
}

#if defined(__SSE2__)

namespace {

// Rounds both lanes to float and back: the value a single-precision cell would hold.
inline __m128d toSingle(__m128d x) {
    return _mm_cvtps_pd(_mm_cvtpd_ps(x));
}

inline __m128d broadcast(float v) {
    return _mm_set1_pd(static_cast<double>(v));
}

// Two floats as the two double lanes, without rounding.
inline __m128d widen(const float* low, const float* high) {
    return _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(low), _mm_load_ss(high)));
}

}  // namespace

// The same arithmetic as processSample, operation for operation, in SSE2 double lanes: left in
// the low lane, right in the high lane. The sweep and the noise depend on nothing the signal
// path computes, so the processor overlaps them with the filters' recursions.
void FlangerEngine::processFrames(const float* inL, const float* inR, float* outL, float* outR,
                                  int32_t frames, bool accumulate) noexcept {
    const __m128d lpB0 = broadcast(lowpass_.b0), lpB1 = broadcast(lowpass_.b1),
                  lpB2 = broadcast(lowpass_.b2), lpA1 = broadcast(lowpass_.a1),
                  lpA2 = broadcast(lowpass_.a2);
    const __m128d bpB0 = broadcast(bandpass_.b0), bpB1 = broadcast(bandpass_.b1),
                  bpB2 = broadcast(bandpass_.b2), bpA1 = broadcast(bandpass_.a1),
                  bpA2 = broadcast(bandpass_.a2);
    const __m128d wet = broadcast(wetGain_), dry = broadcast(dryGain_),
                  depth = broadcast(modDepth_);
    const __m128d half = _mm_set1_pd(0.5), one = _mm_set1_pd(1.0), two = _mm_set1_pd(2.0);
    const __m128d limit = _mm_set1_pd(kFeedbackLimit);

    __m128d lpZ1 = _mm_set_pd(lowpassR_.z1, lowpassL_.z1),
            lpZ2 = _mm_set_pd(lowpassR_.z2, lowpassL_.z2);
    __m128d bpZ1 = _mm_set_pd(bandpassR_.z1, bandpassL_.z1),
            bpZ2 = _mm_set_pd(bandpassR_.z2, bandpassL_.z2);
    __m128d feedback = _mm_set_pd(feedbackR_, feedbackL_);
    float* const lineL = delayBufferL_;
    float* const lineR = delayBufferR_;
    uint16_t write = writeIndex_;
    const uint16_t distance = delayOffset_;
    uint32_t phase = lfoPhase_;
    const uint32_t increment = lfoIncrement_;

    for (int32_t i = 0; i < frames; ++i) {
        const __m128d in = widen(inL + i, inR + i);
        const double noise = static_cast<float>((nextNoise() - 0.5) * kNoiseAmplitude);

        // Write: two low-pass steps of the same input.
        const __m128d signal = toSingle(_mm_add_pd(_mm_add_pd(in, feedback), _mm_set1_pd(noise)));
        for (int step = 0; step < 2; ++step) {
            const __m128d node = toSingle(
                _mm_add_pd(_mm_add_pd(_mm_mul_pd(lpZ1, lpA1), signal), _mm_mul_pd(lpZ2, lpA2)));
            const __m128 cell =
                _mm_cvtpd_ps(_mm_add_pd(_mm_add_pd(_mm_mul_pd(node, lpB0), _mm_mul_pd(lpZ1, lpB1)),
                                        _mm_mul_pd(lpZ2, lpB2)));
            lpZ2 = lpZ1;
            lpZ1 = node;
            _mm_store_ss(lineL + write, cell);
            _mm_store_ss(lineR + write, _mm_shuffle_ps(cell, cell, 1));
            ++write;
        }

        // Sweep: one shaped LFO value; the right lane's swing is scaled by 1 - 2 Spread (the
        // left lane's factor 1 leaves the value exact).
        const double lfo = flanger::lfoValue(phase);
        phase += increment;
        const double spread = params_[kParamSpread].load(std::memory_order_relaxed);
        const __m128d swing = _mm_set_pd(1.0 - spread * 2.0, 1.0);
        const __m128d position =
            toSingle(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(swing, _mm_set1_pd(lfo)), half), depth));
        // Positions lie in [0, 65535): the conversion rounds to nearest, ties to even.
        const __m128i nearestCell = _mm_cvtpd_epi32(position);
        const __m128d frac = toSingle(_mm_sub_pd(position, _mm_cvtepi32_pd(nearestCell)));

        // Read both lines at their swept positions.
        const auto base = static_cast<uint16_t>(write - distance);
        const auto indexL = static_cast<uint16_t>(base + _mm_cvtsi128_si32(nearestCell));
        const auto indexR =
            static_cast<uint16_t>(base + _mm_cvtsi128_si32(_mm_shuffle_epi32(nearestCell, 1)));
        const __m128d cells = widen(lineL + indexL, lineR + indexR);
        const __m128d nextCells = widen(lineL + static_cast<uint16_t>(indexL + 1),
                                        lineR + static_cast<uint16_t>(indexR + 1));
        const __m128d delayed = toSingle(
            _mm_add_pd(_mm_mul_pd(_mm_sub_pd(one, frac), cells), _mm_mul_pd(nextCells, frac)));

        // Mix.
        __m128 out = _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(delayed, wet), _mm_mul_pd(in, dry)));
        if (accumulate)
            out = _mm_add_ps(out, _mm_unpacklo_ps(_mm_load_ss(outL + i), _mm_load_ss(outR + i)));
        _mm_store_ss(outL + i, out);
        _mm_store_ss(outR + i, _mm_shuffle_ps(out, out, 1));

        // Feed back through the band-pass.
        const __m128d node = toSingle(
            _mm_sub_pd(_mm_sub_pd(delayed, _mm_mul_pd(bpZ1, bpA1)), _mm_mul_pd(bpZ2, bpA2)));
        const __m128d band = toSingle(_mm_add_pd(
            _mm_add_pd(_mm_mul_pd(node, bpB0), _mm_mul_pd(bpZ1, bpB1)), _mm_mul_pd(bpZ2, bpB2)));
        bpZ2 = bpZ1;
        bpZ1 = node;
        const __m128d amount = _mm_set1_pd(
            static_cast<double>(params_[kParamFeedback].load(std::memory_order_relaxed)) - 0.5);
        feedback = toSingle(_mm_mul_pd(_mm_mul_pd(_mm_mul_pd(amount, band), two), limit));
    }

    writeIndex_ = write;
    lfoPhase_ = phase;
    auto lane = [](__m128d v, int which) {
        return static_cast<float>(which == 0 ? _mm_cvtsd_f64(v)
                                             : _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)));
    };
    lowpassL_ = {lane(lpZ1, 0), lane(lpZ2, 0)};
    lowpassR_ = {lane(lpZ1, 1), lane(lpZ2, 1)};
    bandpassL_ = {lane(bpZ1, 0), lane(bpZ2, 0)};
    bandpassR_ = {lane(bpZ1, 1), lane(bpZ2, 1)};
    feedbackL_ = lane(feedback, 0);
    feedbackR_ = lane(feedback, 1);
}

#else

void FlangerEngine::processFrames(const float* inL, const float* inR, float* outL, float* outR,
                                  int32_t frames, bool accumulate) noexcept {
    for (int i = 0; i < frames; ++i) {
        float l, r;
        processSample(inL[i], inR[i], l, r);
        outL[i] = accumulate ? outL[i] + l : l;
        outR[i] = accumulate ? outR[i] + r : r;
    }
}

#endif

}  // namespace veltrim

// SPDX-License-Identifier: MIT
// What the fuzzed host sessions (VST 2 and LV2) read from the fuzzer's bytes: a reader that
// gives zeros past the end, tables of values that matter (the clamp's edges, NaN, infinities,
// subnormals), and block contents (tones, noise, impulses with injected non-finite samples).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace veltrim::reliability {

// Reads the fuzzer's bytes; past the end every read gives zeros.
class ByteReader {
  public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}
    bool exhausted() const { return position >= size; }
    std::uint8_t u8() { return position < size ? data[position++] : 0; }
    std::uint16_t u16() {
        const std::uint16_t low = u8();
        const std::uint16_t high = u8();
        return static_cast<std::uint16_t>(low | (high << 8));
    }
    std::uint32_t u32() {
        const std::uint32_t low = u16();
        const std::uint32_t high = u16();
        return low | (high << 16);
    }
    std::uint64_t u64() {
        const std::uint64_t low = u32();
        const std::uint64_t high = u32();
        return low | (high << 32);
    }

  private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

template <typename T, std::size_t N>
T pickFrom(ByteReader& in, const T (&table)[N]) {
    return table[in.u8() % N];
}

inline float floatFromBits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline double doubleFromBits(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline constexpr float kInf = std::numeric_limits<float>::infinity();
inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Parameter values and opt arguments: the clamp's edges, both zeros, NaN, infinities, subnormals.
inline const float kInterestingFloats[] = {
    0.0f,
    -0.0f,
    1.0f,
    0.5f,
    0.49999997f,
    0.50000006f,
    1.0000001f,
    -1.0f,
    kNaN,
    -kNaN,
    kInf,
    -kInf,
    std::numeric_limits<float>::min(),
    std::numeric_limits<float>::denorm_min(),
    std::numeric_limits<float>::max(),
    -std::numeric_limits<float>::max(),
    0.51f,
    2.0f,
    0.8f,
    0.25f,
    0.75f,
    1e-7f,
    0.9999999f,
    -1e-38f,
};

// Samples injected into a block: non-finite, subnormal, huge, and both zeros.
inline const float kSpecialSamples[] = {
    kNaN,
    -kNaN,
    kInf,
    -kInf,
    std::numeric_limits<float>::denorm_min(),
    -std::numeric_limits<float>::denorm_min(),
    1e-40f,
    std::numeric_limits<float>::min(),
    std::numeric_limits<float>::max(),
    -std::numeric_limits<float>::max(),
    1e30f,
    -1e30f,
    1e38f,
    -0.0f,
};

inline const float kAmplitudes[] = {1.0f,   0.5f, 1e-3f, 1e-20f, 1e-38f,
                                    1e-42f, 4.0f, 1e6f,  1e20f,  1e30f};

// A small generator for the block contents, seeded from the input.
struct SignalNoise {
    std::uint32_t state;
    float next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<std::int32_t>(state)) / 2147483648.0f;
    }
};

// Inputs above this magnitude may legitimately overflow to infinity through the gains.
inline constexpr float kSaneMagnitude = 1e30f;

inline bool isSane(float x) {
    return std::isfinite(x) && std::fabs(x) <= kSaneMagnitude;
}

// A value for a parameter or control port: from the table, in [0, 1], or any bit pattern.
inline float pickControlFloat(ByteReader& in) {
    const std::uint8_t how = in.u8();
    if (how < 128) return pickFrom(in, kInterestingFloats);
    if (how < 192) return static_cast<float>(in.u16()) / 65535.0f;  // a value in [0, 1]
    return floatFromBits(in.u32());
}

// Block contents chosen by the input: silence, a sine, noise, impulses or a constant at one of
// the amplitudes, with up to four special samples (or runs of them) injected.
inline void fillSignal(ByteReader& in, std::vector<float>& left, std::vector<float>& right,
                       int frames) {
    const std::uint8_t kind = in.u8();
    const float amplitude = pickFrom(in, kAmplitudes);
    SignalNoise noise{in.u32()};
    const double step = (1 + in.u8()) * 0.001;  // sine step in radians per frame
    for (int i = 0; i < frames; ++i) {
        float l = 0.0f, r = 0.0f;
        switch (kind % 5) {
            case 0:  // silence
                break;
            case 1:  // a sine, the right channel a quarter cycle behind
                l = amplitude * static_cast<float>(std::sin(step * i));
                r = amplitude * static_cast<float>(std::cos(step * i));
                break;
            case 2:  // white noise
                l = amplitude * noise.next();
                r = amplitude * noise.next();
                break;
            case 3:  // impulses
                l = r = (i % 512 == 0) ? amplitude : 0.0f;
                break;
            case 4:  // a constant, left and right opposite
                l = amplitude;
                r = -amplitude;
                break;
        }
        left[i] = l;
        right[i] = r;
    }
    const int injections = in.u8() % 5;
    for (int k = 0; k < injections && frames > 0; ++k) {
        const int at = in.u16() % frames;
        const float value = pickFrom(in, kSpecialSamples);
        const std::uint8_t where = in.u8();
        if (where & 1) left[at] = value;
        if (where & 2) right[at] = value;
        // A run of the value, as a stuck upstream processor gives.
        if (where & 4)
            for (int i = at; i < frames && i < at + 64; ++i) left[i] = right[i] = value;
    }
}

}  // namespace veltrim::reliability

// SPDX-License-Identifier: MIT
// Uniform pseudo-random source for the engine's anti-denormal noise.
#pragma once

#include <cstdint>

namespace veltrim {

// Counter-based: value n is Wellons' lowbias32 hash (a bijection of 32-bit words) of key + n, so
// that a run of values is drawn at once, as wide as a register holds, with no chain from one
// value to the next. 24 random bits per value, each equally often over the period of 2^32
// values (27 hours at 44.1 kHz). Each engine owns one: instances on parallel threads share none.
class NoiseGenerator {
  public:
    static constexpr int kBits = 24;  // random bits per value
    static constexpr uint32_t kMultiplier1 = 0x7FEB352Du, kMultiplier2 = 0x846CA68Bu;
    static constexpr int kShift1 = 16, kShift2 = 15, kShift3 = 16;

    explicit NoiseGenerator(uint64_t seed = 1) noexcept { this->seed(seed); }

    void seed(uint64_t seed) noexcept {  // splitmix64 spreads weak seeds over all 64 bits
        uint64_t x = seed + 0x9E3779B97F4A7C15ULL;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
        x ^= x >> 31;
        key_ = static_cast<uint32_t>(x ^ (x >> 32));
        count_ = 0;
    }

    // Uniform in [0, 1), in steps of 2^-24.
    double next() noexcept {
        const uint32_t bits = bitsAt(0);
        ++count_;
        return static_cast<double>(bits) * 0x1.0p-24;
    }

    // For a path that draws many values at once: the bits of value n from here on (the hash of
    // start() + n), and the step over n values.
    uint32_t bitsAt(uint32_t n) const noexcept { return hash(start() + n) >> (32 - kBits); }
    uint32_t start() const noexcept { return key_ + count_; }
    void skip(uint32_t n) noexcept { count_ += n; }

    static constexpr uint32_t hash(uint32_t x) noexcept {
        x = (x ^ (x >> kShift1)) * kMultiplier1;
        x = (x ^ (x >> kShift2)) * kMultiplier2;
        return x ^ (x >> kShift3);
    }

    // A seed taken from the steady clock and the object's address, so that two engines built in
    // the same clock tick still differ.
    static uint64_t clockSeed(const void* salt) noexcept;

  private:
    uint32_t key_ = 0;
    uint32_t count_ = 0;  // values drawn, wrapping
};

}  // namespace veltrim

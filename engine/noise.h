// SPDX-License-Identifier: MIT
// Uniform pseudo-random source for the engine's anti-denormal noise.
#pragma once

#include <cstdint>

namespace veltrim {

// Counter-based: value n of the sequence is a hash of key + n (Wellons' lowbias32, a bijection
// of 32-bit words), so that any run of values can be drawn at once, in any order and as many
// lanes wide as a register holds, with no chain from one value to the next. 24 random bits per
// value; over its period of 2^32 values every 24-bit value comes equally often. Each engine owns
// one, so instances on parallel threads never share state. Anti-denormal noise needs no more.
class NoiseGenerator {
  public:
    static constexpr int kBits = 24;  // random bits per value

    explicit NoiseGenerator(uint64_t seed = 1) noexcept { this->seed(seed); }

    void seed(uint64_t seed) noexcept {
        // splitmix64 spreads weak seeds (small integers) over all 64 bits.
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

    // The 24 random bits of value n of the sequence from here on, and the step over n values:
    // for a path that draws many values at once.
    uint32_t bitsAt(uint32_t n) const noexcept { return hash(start() + n) >> (32 - kBits); }
    uint32_t start() const noexcept { return key_ + count_; }  // hash(start() + n) is value n
    void skip(uint32_t n) noexcept { count_ += n; }

    // lowbias32; every step is invertible, so the whole is a bijection.
    static constexpr uint32_t kMultiplier1 = 0x7FEB352Du, kMultiplier2 = 0x846CA68Bu;
    static constexpr int kShift1 = 16, kShift2 = 15, kShift3 = 16;
    static constexpr uint32_t hash(uint32_t x) noexcept {
        x ^= x >> kShift1;
        x *= kMultiplier1;
        x ^= x >> kShift2;
        x *= kMultiplier2;
        x ^= x >> kShift3;
        return x;
    }

    // A seed taken from the steady clock and the object's address, so that two engines built in
    // the same clock tick still differ.
    static uint64_t clockSeed(const void* salt) noexcept;

  private:
    uint32_t key_ = 0;
    uint32_t count_ = 0;  // values drawn; wraps after 2^32 (27 hours at 44.1 kHz)
};

}  // namespace veltrim

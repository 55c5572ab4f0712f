// Uniform pseudo-random source for the engine's anti-denormal noise.
#pragma once

#include <cstdint>

namespace veltrim {

// xorshift64* (Vigna): one multiply and three shifts per value; each engine owns one, so
// instances on parallel threads never share state.
class NoiseGenerator {
  public:
    explicit NoiseGenerator(uint64_t seed = 1) noexcept { seed_(seed); }

    void seed(uint64_t seed) noexcept { seed_(seed); }

    // Uniform in [0, 1), 53 random bits.
    double next() noexcept {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        const uint64_t bits = state_ * 0x2545F4914F6CDD1DULL;
        return static_cast<double>(bits >> 11) * 0x1.0p-53;
    }

    // A seed taken from the steady clock and the object's address, so that two engines built in
    // the same clock tick still differ.
    static uint64_t clockSeed(const void* salt) noexcept;

  private:
    void seed_(uint64_t seed) noexcept {
        // splitmix64 finaliser spreads weak seeds (small integers) over all 64 bits; the state of
        // xorshift must not be zero.
        uint64_t z = seed + 0x9E3779B97F4A7C15ULL;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        state_ = z != 0 ? z : 0x9E3779B97F4A7C15ULL;
    }

    uint64_t state_ = 1;
};

}  // namespace veltrim

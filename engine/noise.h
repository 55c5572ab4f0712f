// SPDX-License-Identifier: MIT
// Uniform pseudo-random source for the engine's anti-denormal noise.
#pragma once

#include <cstdint>

namespace veltrim {

// xorshift32 (Marsaglia) in four interleaved streams: value n of the sequence comes from stream
// n mod 4, so that a processor with four 32-bit lanes draws four values with one sequence of
// instructions. Three shifts and three exclusive ors per value, 24 random bits; each engine owns
// one, so instances on parallel threads never share state. Anti-denormal noise needs no more.
class NoiseGenerator {
  public:
    static constexpr int kStreams = 4;
    static constexpr int kBits = 24;  // random bits per value

    explicit NoiseGenerator(uint64_t seed = 1) noexcept { seed_(seed); }

    void seed(uint64_t seed) noexcept { seed_(seed); }

    // Uniform in [0, 1), in steps of 2^-24.
    double next() noexcept {
        uint32_t& state = state_[turn_];
        turn_ = (turn_ + 1) % kStreams;
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state >> (32 - kBits)) * 0x1.0p-24;
    }

    // For a path that draws kStreams values at once: it may when the next value comes from
    // stream 0, and then steps every stream's state as next() does.
    bool atFirstStream() const noexcept { return turn_ == 0; }
    uint32_t* streams() noexcept { return state_; }

    // A seed taken from the steady clock and the object's address, so that two engines built in
    // the same clock tick still differ.
    static uint64_t clockSeed(const void* salt) noexcept;

  private:
    void seed_(uint64_t seed) noexcept {
        // splitmix64 spreads weak seeds (small integers) over all 64 bits, a new output for each
        // stream; the state of xorshift must not be zero.
        uint64_t z = seed;
        for (uint32_t& state : state_) {
            z += 0x9E3779B97F4A7C15ULL;
            uint64_t x = z;
            x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
            x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
            x ^= x >> 31;
            const auto folded = static_cast<uint32_t>(x ^ (x >> 32));
            state = folded != 0 ? folded : 0x9E3779B9u;
        }
        turn_ = 0;
    }

    alignas(16) uint32_t state_[kStreams] = {};
    unsigned turn_ = 0;
};

}  // namespace veltrim

// SPDX-License-Identifier: MIT
// The frame kernels on states built by hand: what no realistic signal reaches in a short test.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/frame_kernels.h"

namespace veltrim::frames {
namespace {

// A chunk of `frames` frames of constant input, no noise, no feedback, reads far behind the
// writes, and a low-pass whose first node is (z1 x a1 + signal) + z2 x a2 with the given values.
struct TieRig {
    static constexpr int kFrames = 16;
    ChunkPlan plan{};
    std::vector<float> left = std::vector<float>(kLineCells + kLineCopies, 0.5f),
                       right = std::vector<float>(kLineCells + kLineCopies, 0.5f);
    std::vector<float> out = std::vector<float>(2 * kChunk);
    Coefficients c{};
    History history{};

    TieRig(float input, double z1, double a1) {
        for (int i = 0; i < kFrames; ++i) {
            for (int lane = 0; lane < 2; ++lane) {
                plan.in[2 * i + lane] = input;
            }
            for (int lane = 0; lane < 2; ++lane) plan.cell[lane][i] = 30000;
        }
        // The low-pass cells: b1 = 2 b0, b2 = b0, as the bilinear design gives.
        c.lpB0 = 0.25;
        c.lpB1 = 0.5;
        c.lpB2 = 0.25;
        c.lpA1 = a1;
        c.bp.b0 = 0.125;
        c.wet = 1.0;
        history.lowpassZ1[0] = history.lowpassZ1[1] = z1;
    }
    Lines lines() { return {left.data(), right.data(), out.data(), out.data() + kChunk}; }
};

// The variants of the table that this processor can run, those that round on the bits, and
// the plainest exact kernel, which the others are held against.
std::vector<const KernelVariant*> availableVariants(bool bitRoundingOnly = false) {
    std::vector<const KernelVariant*> variants;
    for (const KernelVariant& variant : kernelVariants())
        if (isaAvailable(variant.isa) && (!bitRoundingOnly || variant.bitRounding))
            variants.push_back(&variant);
    return variants;
}
const KernelVariant& plainKernel() {
    return *findKernel("sse2.exact");
}

// The lists (checked when the engine compiles) name every variant: a variant that no list names
// must be the same source as one that a list names, the AVX2 build of a kernel that AVX-512
// processors run.
TEST(FrameKernels, EveryVariantRunsOnSomeInstructionSet) {
    std::vector<const KernelVariant*> chosen;
    for (Isa isa : kIsas) {
        SCOPED_TRACE(isaName(isa));
        EXPECT_EQ(kernelsFor(isa).isa, isa);
        for (const KernelVariant* kernel : kernelsFor(isa).kernels)
            if (kernel != nullptr) chosen.push_back(kernel);
    }
    auto shape = [](const KernelVariant& variant) {
        const std::string_view name = variant.name;
        return name.substr(name.find('.') + 1);
    };
    for (const KernelVariant& variant : kernelVariants()) {
        const bool runs = std::any_of(chosen.begin(), chosen.end(), [&](const KernelVariant* k) {
            return k == &variant || (variant.isa == Isa::Avx2 && shape(*k) == shape(variant));
        });
        EXPECT_TRUE(runs) << variant.name << " runs on no processor";
    }
    EXPECT_TRUE(isaAvailable(fastestIsa()));
}

// 2^-24 x 1 + 1 is 1 + 2^-24, exactly half way between the singles 1 and 1 + 2^-23: rounding to
// nearest takes the even one, 1. The fast rounding would take 1 + 2^-23, so the chunk must be
// reported for a second run, and that run must give 1, which makes the first cell
// 1 x 0.25 + 2^-24 x 0.5.
TEST(FrameKernels, TieInTheLowPassIsRunAgainTheExactWay) {
    const double tieStep = 0x1.0p-24;
    for (const KernelVariant* variant : availableVariants(true))
        for (int readLag : {variant->leastLag, 100}) {
            SCOPED_TRACE(testing::Message() << variant->name << ", lag " << readLag);
            TieRig fast(1.0, tieStep, 1.0);
            EXPECT_FALSE(
                variant->run(fast.history, fast.plan, TieRig::kFrames, fast.c, fast.lines()));

            TieRig exact(1.0, tieStep, 1.0);
            plainKernel().run(exact.history, exact.plan, TieRig::kFrames, exact.c, exact.lines());
            EXPECT_EQ(exact.left[0], 0.25f + 0x1.0p-25f);
        }
}

// Values of full precision almost never tie: such a chunk runs through in one go and agrees with
// the exact kernel.
TEST(FrameKernels, NoTieNoSecondRun) {
    for (const KernelVariant* variant : availableVariants(true))
        for (int readLag : {variant->leastLag, 100}) {
            SCOPED_TRACE(testing::Message() << variant->name << ", lag " << readLag);
            TieRig fast(0.3f, 0.123456f, 1.61803f);
            fast.c.lpA2 = -0.7f;
            EXPECT_TRUE(
                variant->run(fast.history, fast.plan, TieRig::kFrames, fast.c, fast.lines()));
            TieRig exact(0.3f, 0.123456f, 1.61803f);
            exact.c.lpA2 = -0.7f;
            plainKernel().run(exact.history, exact.plan, TieRig::kFrames, exact.c, exact.lines());
            for (int i = 0; i < 2 * TieRig::kFrames; ++i)
                EXPECT_EQ(std::bit_cast<uint32_t>(fast.left[i]),
                          std::bit_cast<uint32_t>(exact.left[i]))
                    << i;
            for (int i = 0; i < 2 * kChunk; ++i)
                EXPECT_EQ(std::bit_cast<uint32_t>(fast.out[i]),
                          std::bit_cast<uint32_t>(exact.out[i]))
                    << i;
            EXPECT_EQ(fast.history.lowpassZ1[0], exact.history.lowpassZ1[0]);
            EXPECT_EQ(fast.history.feedback[1], exact.history.feedback[1]);
        }
}

// A chunk of random signal whose reads lie `lag` frames or more behind its writes, on lines full of
// signal, with filters of the engine's form (single coefficients, low-pass b1 = 2 b0 = 2 b2).
struct SignalRig {
    ChunkPlan plan{};
    std::vector<float> left, right;
    std::vector<float> out = std::vector<float>(2 * kChunk);
    Coefficients c{0.2929312f,  2 * 0.2929312f,
                   0.2929312f,  0.3123457f,
                   -0.2098765f, {0.1234567f, 0.0f, -0.1234567f, -1.812345f, 0.8523456f},
                   0.7071068f,  0.5};
    History history{{0.1f, -0.2f},  {0.05f, 0.3f}, {0.01f, -0.02f},
                    {0.03f, 0.04f}, {0.2f, -0.1f}, 0};

    SignalRig(uint16_t write, int lag, unsigned seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> signal(-1.0f, 1.0f), fraction(-0.5f, 0.5f);
        left.resize(kLineCells + kLineCopies);
        right.resize(kLineCells + kLineCopies);
        for (int i = 0; i < kLineCells; ++i) {
            left[i] = signal(rng);
            right[i] = signal(rng);
        }
        history.writeIndex = write;
        for (int i = 0; i < kChunk; ++i) {
            for (int lane = 0; lane < 2; ++lane) {
                const float in = signal(rng), f = fraction(rng);
                plan.in[2 * i + lane] = in;
                plan.fraction[2 * i + lane] = f;
                // The newest cell of frame i is write + 2i + 1; the next cell lies 2 lag or more
                // behind it.
                const auto cell = static_cast<uint16_t>(write + 2 * i - 2 * lag - rng() % 20);
                plan.cell[lane][i] = cell;
            }
            plan.noise[i] = static_cast<float>(signal(rng) * 3e-8);
        }
        for (double& g : plan.feedbackGain) g = 0.5;
    }
    Lines lines() { return {left.data(), right.data(), out.data(), out.data() + kChunk}; }
};

// Coefficients of a general form: a low-pass whose b1 is not 2 b0, a band-pass whose b1 is not
// 0, which only the variants that do not need the design's form may take.
constexpr Coefficients kGeneralCoefficients{
    0.2929312f, 0.4123457f,  0.3345678f,
    0.3123457f, -0.2098765f, {0.1234567f, 0.0456789f, -0.1234567f, -1.812345f, 0.8523456f},
    0.7071068f, 0.5};

// Every variant this processor has writes, outputs and leaves behind what the plain SSE2 kernel
// does, at its least lag and beyond, for full, odd and short chunks, with the chunk's writes
// crossing the end of the line or starting at either side of it; with the filters of the
// design, and with general ones where the variant takes them.
TEST(FrameKernels, EveryVariantAgreesWithThePlainKernelAcrossTheEndOfTheLine) {
    const uint16_t writes[] = {0, 2, 65024, 65530, 65532, 65534};
    unsigned seed = 1;
    int runs = 0, voided = 0;
    for (const KernelVariant* variant : availableVariants())
        for (bool general : {false, true}) {
            if (general && variant->bilinearOnly) continue;
            for (int lag : {variant->leastLag, variant->leastLag + 1, 40}) {
                for (uint16_t write : writes) {
                    for (int frames : {kChunk, 37, 6}) {
                        SCOPED_TRACE(testing::Message()
                                     << variant->name << (general ? ", general filters" : "")
                                     << ", lag " << lag << ", first write " << write << ", "
                                     << frames << " frames");
                        SignalRig fast(write, lag, seed), exact(write, lag, seed);
                        if (general) fast.c = exact.c = kGeneralCoefficients;
                        ++seed;
                        ASSERT_TRUE(variant->fits(lag, fast.c, write));
                        ++runs;
                        // A bit-rounding variant may void a chunk that met a tie or left its
                        // range (the engine runs it again the exact way); nothing to compare.
                        if (!variant->run(fast.history, fast.plan, frames, fast.c, fast.lines())) {
                            EXPECT_TRUE(variant->bitRounding);
                            ++voided;
                            continue;
                        }
                        plainKernel().run(exact.history, exact.plan, frames, exact.c,
                                          exact.lines());
                        for (int i = 0; i < kLineCells; ++i) {
                            ASSERT_EQ(std::bit_cast<uint32_t>(fast.left[i]),
                                      std::bit_cast<uint32_t>(exact.left[i]))
                                << "left cell " << i;
                            ASSERT_EQ(std::bit_cast<uint32_t>(fast.right[i]),
                                      std::bit_cast<uint32_t>(exact.right[i]))
                                << "right cell " << i;
                        }
                        for (int i = 0; i < 2 * kChunk; ++i)
                            ASSERT_EQ(std::bit_cast<uint32_t>(fast.out[i]),
                                      std::bit_cast<uint32_t>(exact.out[i]))
                                << "output " << i;
                        for (int lane = 0; lane < 2; ++lane) {
                            EXPECT_EQ(fast.history.lowpassZ1[lane], exact.history.lowpassZ1[lane]);
                            EXPECT_EQ(fast.history.lowpassZ2[lane], exact.history.lowpassZ2[lane]);
                            EXPECT_EQ(fast.history.bandpassZ1[lane],
                                      exact.history.bandpassZ1[lane]);
                            EXPECT_EQ(fast.history.bandpassZ2[lane],
                                      exact.history.bandpassZ2[lane]);
                            EXPECT_EQ(fast.history.feedback[lane], exact.history.feedback[lane]);
                        }
                        EXPECT_EQ(fast.history.writeIndex, exact.history.writeIndex);
                    }
                }
            }
        }
    // Random signal ties or leaves the range once in a long while, not in every hundredth chunk.
    EXPECT_LE(voided * 100, runs);
}

// The AVX2 plan (eight frames a step) and the AVX-512 one (sixteen) give the per-frame plan's
// values, bit for bit, on random chunks: any sweep phase and rate (near the peaks too), tiny
// and full depths, each spread, silenced noise, short and odd chunks.
TEST(FrameKernels, PlansAgreeWithThePerFramePlan) {
    std::vector<std::pair<const char*, PlanKernel>> plans;
    if (isaAvailable(Isa::Avx2)) plans.emplace_back("AVX2", kernelsFor(Isa::Avx2).plan);
    if (isaAvailable(Isa::Avx512)) plans.emplace_back("AVX-512", kernelsFor(Isa::Avx512).plan);
    if (plans.empty()) GTEST_SKIP() << "no AVX2 and FMA on this processor";
    std::mt19937_64 rng(42);
    auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(rng);
    };
    std::vector<float> inL(kChunk), inR(kChunk);
    auto expected = std::make_unique<ChunkPlan>(), actual = std::make_unique<ChunkPlan>();
    for (int trial = 0; trial < 3000; ++trial) {
        for (int i = 0; i < kChunk; ++i) {
            inL[i] = static_cast<float>(uniform(-2, 2));
            inR[i] = static_cast<float>(uniform(-2, 2));
        }
        const int kind = trial % 5;
        const double depth = kind == 0   ? 0.0
                             : kind == 1 ? std::ldexp(1.37, -static_cast<int>(rng() % 140))
                             : kind == 2 ? 65534.0 * static_cast<double>(rng() % 1000) / 1000.0
                                         : uniform(0, 30000);
        const double spread =
            kind == 3 ? static_cast<float>(rng() % 3) * 0.5f : static_cast<float>(uniform(0, 1));
        const double feedback = static_cast<float>(uniform(0, 1));
        const auto increment =
            kind == 4 ? static_cast<uint32_t>(rng() % 64) : static_cast<uint32_t>(rng());
        uint32_t phase = static_cast<uint32_t>(rng());
        if (rng() % 4 == 0) phase = (static_cast<uint32_t>(rng() % 16) << 28) - 8 * increment;
        const int frames = rng() % 2 ? kChunk : 1 + static_cast<int>(rng() % kChunk);
        const PlanInput in{inL.data(),
                           inR.data(),
                           depth,
                           increment,
                           static_cast<uint16_t>(rng()),
                           static_cast<uint16_t>(rng() & 0xFFFE),
                           spread,
                           feedback,
                           rng() % 8 == 0};
        const uint64_t seed = rng();
        NoiseGenerator reference(seed);
        uint32_t referencePhase = phase;
        *expected = ChunkPlan{};
        const int lag =
            kernelsFor(Isa::Sse2).plan(*expected, frames, in, referencePhase, reference);
        for (const auto& [name, plan] : plans) {
            SCOPED_TRACE(testing::Message() << name << ", trial " << trial);
            NoiseGenerator noise(seed);
            uint32_t planPhase = phase;
            *actual = ChunkPlan{};
            ASSERT_EQ(plan(*actual, frames, in, planPhase, noise), lag);
            ASSERT_EQ(planPhase, referencePhase);
            ASSERT_EQ(noise.next(), NoiseGenerator(reference).next());
            const size_t pairs = 2 * sizeof(float) * static_cast<size_t>(frames);
            for (auto member : {&ChunkPlan::in, &ChunkPlan::fraction})
                ASSERT_EQ(std::memcmp(*expected.*member, *actual.*member, pairs), 0);
            ASSERT_EQ(std::memcmp(expected->noise, actual->noise, pairs / 2), 0);
            ASSERT_EQ(std::memcmp(expected->feedbackGain, actual->feedbackGain,
                                  sizeof expected->feedbackGain),
                      0);
            for (int c = 0; c < 2; ++c) {
                ASSERT_EQ(std::memcmp(expected->cell[c], actual->cell[c], 4 * frames), 0);
            }
        }
    }
}

}  // namespace
}  // namespace veltrim::frames

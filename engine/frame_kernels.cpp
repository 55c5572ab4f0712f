// SPDX-License-Identifier: MIT
// The table of frame kernel variants, the kernels each processor runs, and the processor tests.
#include "engine/frame_kernels.h"

#include <cpuid.h>

#include <iterator>

namespace veltrim::frames {

// The entry points of frame_kernels_sse2.cpp, frame_kernels_avx2.cpp and frame_kernels_avx512.cpp:
// exact: the band-pass of frame i after the low-pass of frame i; exactReadLead: kReadLead frames
// ahead; paired: bit rounding, one frame per step (lead kPairedLead); paired2, paired2Far: two
// frames per step (lead kPairedLead2, kPairedLead2Far); paired2Ahead: paired2Far with the next
// step's reads and input signals formed a step ahead.
#define VELTRIM_RUN(name) \
    bool name(History&, const ChunkPlan&, int, const Coefficients&, const Lines&) noexcept
#define VELTRIM_PLAN \
    int planChunk(ChunkPlan&, int, const PlanInput&, uint32_t&, NoiseGenerator&) noexcept
#define VELTRIM_SCAN uint32_t largestMagnitude(const float*, const float*, int) noexcept
namespace sse2 {
VELTRIM_RUN(exact);
VELTRIM_RUN(exactReadLead);
VELTRIM_PLAN;
VELTRIM_SCAN;
}  // namespace sse2
namespace avx2 {
VELTRIM_RUN(exact);
VELTRIM_RUN(exactReadLead);
VELTRIM_RUN(paired);
VELTRIM_RUN(paired2);
VELTRIM_RUN(paired2Far);
VELTRIM_RUN(paired2Ahead);
VELTRIM_PLAN;
VELTRIM_SCAN;
}  // namespace avx2
namespace avx512 {
VELTRIM_RUN(paired);
VELTRIM_RUN(paired2);
VELTRIM_RUN(paired2Far);
VELTRIM_PLAN;
}  // namespace avx512
#undef VELTRIM_RUN
#undef VELTRIM_PLAN
#undef VELTRIM_SCAN

namespace {

// Least lags: the paired kernels' leads, the frames their deferred stores need, and the slack.
constexpr int kPairedLag = kPairedLead + 1 + kPairedSlack;
constexpr int kPaired2Lag = kPairedLead2 + 2 + kPairedSlack;
constexpr int kPaired2FarLag = kPairedLead2Far + 2 + kPairedSlack;
constexpr int kPaired2AheadLag = kPaired2FarLag + 2;  // the next step's reads, one step earlier

// name, instruction set, least lag, even write, bilinear filters only, bit rounding, kernel.
constexpr KernelVariant kVariants[] = {
    {"sse2.exact", Isa::Sse2, 0, false, false, false, sse2::exact},
    {"sse2.exactReadLead", Isa::Sse2, kReadLead, false, false, false, sse2::exactReadLead},
    {"avx2.exact", Isa::Avx2, 0, true, false, false, avx2::exact},
    {"avx2.exactReadLead", Isa::Avx2, kReadLead, true, false, false, avx2::exactReadLead},
    {"avx2.paired", Isa::Avx2, kPairedLag, true, false, true, avx2::paired},
    {"avx2.paired2", Isa::Avx2, kPaired2Lag, true, true, true, avx2::paired2},
    {"avx2.paired2Far", Isa::Avx2, kPaired2FarLag, true, true, true, avx2::paired2Far},
    {"avx2.paired2Ahead", Isa::Avx2, kPaired2AheadLag, true, true, true, avx2::paired2Ahead},
    {"avx512.paired", Isa::Avx512, kPairedLag, true, false, true, avx512::paired},
    {"avx512.paired2", Isa::Avx512, kPaired2Lag, true, true, true, avx512::paired2},
    {"avx512.paired2Far", Isa::Avx512, kPaired2FarLag, true, true, true, avx512::paired2Far},
};

// What each processor runs, from what each variant measured on it (bench/results/kernels.md);
// processors that were not measured take the row of the instruction set they have. The AVX2
// builds of the single-step and the near double-step paired kernels win on no processor that
// has AVX2 alone; they stay in the table as the same source as the AVX-512 builds, which this way
// runs in the tests of every AVX2 processor.
constexpr ProcessorChoice kIntelAvx512{"Intel with AVX-512",
                                       Isa::Avx512,
                                       {"avx512.paired2Far", "avx512.paired2", "avx512.paired",
                                        "avx2.exactReadLead", "avx2.exact", "sse2.exact"}};
constexpr ProcessorChoice kAmdZen3{
    "AMD Zen 3 (family 25)",
    Isa::Avx2,
    {"avx2.paired2Ahead", "avx2.paired2Far", "avx2.exactReadLead", "avx2.exact", "sse2.exact"}};
constexpr ProcessorChoice kSse2{"x86-64", Isa::Sse2, {"sse2.exactReadLead", "sse2.exact"}};

struct Cpu {
    bool amd = false;
    unsigned family = 0;  // base family + extended family
};

Cpu cpu() noexcept {
    Cpu result;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0) return result;
    result.amd = ebx == 0x68747541u && edx == 0x69746E65u && ecx == 0x444D4163u;  // AuthenticAMD
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return result;
    const unsigned base = (eax >> 8) & 0xFu;
    result.family = base == 0xFu ? base + ((eax >> 20) & 0xFFu) : base;
    return result;
}

}  // namespace

bool isaAvailable(Isa isa) noexcept {
    // Reads what the run-time start-up found (no lock, unlike a static local).
    switch (isa) {
        case Isa::Sse2:
            return true;
        case Isa::Avx2:
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        case Isa::Avx512:
            return isaAvailable(Isa::Avx2) && __builtin_cpu_supports("avx512f") &&
                   __builtin_cpu_supports("avx512vl");
    }
    return false;
}

PlanKernel planKernel(Isa isa) noexcept {
    switch (isa) {
        case Isa::Sse2:
            return sse2::planChunk;
        case Isa::Avx2:
            return avx2::planChunk;
        case Isa::Avx512:
            return avx512::planChunk;
    }
    return sse2::planChunk;
}

ScanKernel scanKernel(Isa isa) noexcept {
    // The AVX2 scan serves AVX-512 processors as well: their wider registers gain nothing in a
    // scan that memory bounds.
    return isa == Isa::Sse2 ? sse2::largestMagnitude : avx2::largestMagnitude;
}

std::span<const KernelVariant> kernelVariants() noexcept {
    return kVariants;
}

const KernelVariant* findKernel(std::string_view name) noexcept {
    for (const KernelVariant& variant : kVariants)
        if (name == variant.name) return &variant;
    return nullptr;
}

const ProcessorChoice& choiceFor(Isa isa) noexcept {
    switch (isa) {
        case Isa::Avx512:
            return kIntelAvx512;
        case Isa::Avx2:
            // The one processor with AVX2 but not AVX-512 that was measured.
            return kAmdZen3;
        case Isa::Sse2:
            break;
    }
    return kSse2;
}

const ProcessorChoice& processorChoice() noexcept {
    if (isaAvailable(Isa::Avx512)) return kIntelAvx512;
    const Cpu here = cpu();
    if (isaAvailable(Isa::Avx2))
        return here.amd && here.family == 25 ? kAmdZen3 : choiceFor(Isa::Avx2);
    return kSse2;
}

}  // namespace veltrim::frames

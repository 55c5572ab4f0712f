// SPDX-License-Identifier: MIT
// The table of frame kernel variants and what each instruction set runs.
#include "engine/frame_kernels.h"

#include <string_view>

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
VELTRIM_RUN(paired2Ahead);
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
    {"avx512.paired2Ahead", Isa::Avx512, kPaired2AheadLag, true, true, true, avx512::paired2Ahead},
};

// The variant of that name, found when the engine compiles (a name not in the table fails it).
consteval const KernelVariant* variant(std::string_view name) {
    for (const KernelVariant& v : kVariants)
        if (v.name == name) return &v;
    throw "no kernel variant of this name";
}

// A list serves its instruction set if each of its kernels runs there and the last, exact, fits
// every chunk.
consteval bool serves(const IsaKernels& row) {
    const KernelVariant* last = nullptr;
    for (const KernelVariant* k : row.kernels) {
        if (k == nullptr) break;
        if (static_cast<int>(k->isa) > static_cast<int>(row.isa)) return false;
        last = k;
    }
    return last != nullptr && !last->bitRounding && last->leastLag == 0 && !last->evenWrite &&
           !last->bilinearOnly;
}

// The lists follow what each variant measured on the processors named (bench/results/kernels.md).
// The AVX2 builds of the single-step and the near double-step paired kernels win on no AVX2
// processor measured; they stay in the table as the same source as the AVX-512 builds, which
// this way runs in the tests of every AVX2 processor.
constexpr IsaKernels kPortable{Isa::Portable, "any", sse2::planChunk, sse2::largestMagnitude, {}};
constexpr IsaKernels kSse2{Isa::Sse2,
                           "AMD EPYC Zen 3 (family 25, model 1), its SSE2 kernels",
                           sse2::planChunk,
                           sse2::largestMagnitude,
                           {variant("sse2.exactReadLead"), variant("sse2.exact")}};
constexpr IsaKernels kAvx2{
    Isa::Avx2,
    "AMD EPYC Zen 3 (family 25, model 1)",
    avx2::planChunk,
    avx2::largestMagnitude,
    {variant("avx2.paired2Ahead"), variant("avx2.paired2Far"), variant("avx2.exactReadLead"),
     variant("avx2.exact"), variant("sse2.exact")}};
// The AVX2 scan serves AVX-512 as well: wider registers gain nothing in a scan that memory bounds.
constexpr IsaKernels kAvx512{
    Isa::Avx512,
    "AMD EPYC Zen 5 (family 26, model 2); in earlier rounds an Intel processor with AVX-512",
    avx512::planChunk,
    avx2::largestMagnitude,
    {variant("avx512.paired2Ahead"), variant("avx512.paired2Far"), variant("avx512.paired2"),
     variant("avx512.paired"), variant("avx2.exactReadLead"), variant("avx2.exact"),
     variant("sse2.exact")}};
static_assert(serves(kSse2) && serves(kAvx2) && serves(kAvx512));

}  // namespace

const char* isaName(Isa isa) noexcept {
    constexpr const char* kNames[] = {"Portable", "Sse2", "Avx2", "Avx512"};
    return kNames[static_cast<int>(isa)];
}

bool isaAvailable(Isa isa) noexcept {
    // Reads what the run-time start-up found (no lock, unlike a static local).
    switch (isa) {
        case Isa::Portable:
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

Isa fastestIsa() noexcept {
    return isaAvailable(Isa::Avx512) ? Isa::Avx512
           : isaAvailable(Isa::Avx2) ? Isa::Avx2
                                     : Isa::Sse2;
}

const IsaKernels& kernelsFor(Isa isa) noexcept {
    constexpr const IsaKernels* kRows[] = {&kPortable, &kSse2, &kAvx2, &kAvx512};
    return *kRows[static_cast<int>(isa)];
}

std::span<const KernelVariant> kernelVariants() noexcept {
    return kVariants;
}

const KernelVariant* findKernel(std::string_view name) noexcept {
    for (const KernelVariant& v : kVariants)
        if (name == v.name) return &v;
    return nullptr;
}

}  // namespace veltrim::frames

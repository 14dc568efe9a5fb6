// The scalar plane kernels and the run-time choice between them and the AVX2
// (x86-64) or NEON (aarch64) ones.
#include "remap/plane_kernels.h"

#include <cassert>

namespace dewarping {
namespace {

template <int Bpp>
PlaneSampler ScalarSampler(SampleRule rule) {
    switch (rule) {
        case SampleRule::kNearestMarked:
            return SamplePlane<SampleRule::kNearestMarked, Bpp>;
        case SampleRule::kNearestRaw:
            return SamplePlane<SampleRule::kNearestRaw, Bpp>;
        case SampleRule::kBilinearClamped:
            return SamplePlane<SampleRule::kBilinearClamped, Bpp>;
        case SampleRule::kBilinearInset:
            return SamplePlane<SampleRule::kBilinearInset, Bpp>;
        case SampleRule::kBilinearEdge:
            break;
    }
    return SamplePlane<SampleRule::kBilinearEdge, Bpp>;
}

template <int Bpp, int Red>
YuvToPackedRows ScalarYuvBlocks(int step) {
    return step == 2 ? YuvBlocksToPacked<Bpp, Red, 2> : YuvBlocksToPacked<Bpp, Red, 1>;
}

}  // namespace

PlaneSampler PickPlaneSampler(SampleRule rule, int bpp, KernelIsa isa) {
    assert(bpp == 1 || bpp == 2);
    if (isa == KernelIsa::kAvx2) return CpuHasAvx2() ? PickPlaneSamplerAvx2(rule, bpp) : nullptr;
    if (isa == KernelIsa::kNeon) return CpuHasNeon() ? PickPlaneSamplerNeon(rule, bpp) : nullptr;
    return bpp == 2 ? ScalarSampler<2>(rule) : ScalarSampler<1>(rule);
}

PlaneSampler PickPlaneSampler(SampleRule rule, int bpp) {
    PlaneSampler fast = PickPlaneSampler(rule, bpp, KernelIsa::kAvx2);
    if (fast == nullptr) fast = PickPlaneSampler(rule, bpp, KernelIsa::kNeon);
    return fast != nullptr ? fast : PickPlaneSampler(rule, bpp, KernelIsa::kScalar);
}

YuvToPackedRows PickYuvBlocksToPacked(int bpp, int redIndex, int step, KernelIsa isa) {
    if (isa == KernelIsa::kAvx2) {
        return CpuHasAvx2() ? PickYuvBlocksToPackedAvx2(bpp, redIndex, step) : nullptr;
    }
    if (isa == KernelIsa::kNeon) {
        return CpuHasNeon() ? PickYuvBlocksToPackedNeon(bpp, redIndex, step) : nullptr;
    }
    if (bpp == 4) return redIndex == 2 ? ScalarYuvBlocks<4, 2>(step) : ScalarYuvBlocks<4, 0>(step);
    return redIndex == 2 ? ScalarYuvBlocks<3, 2>(step) : ScalarYuvBlocks<3, 0>(step);
}

YuvToPackedRows PickYuvBlocksToPacked(int bpp, int redIndex, int step) {
    YuvToPackedRows fast = PickYuvBlocksToPacked(bpp, redIndex, step, KernelIsa::kAvx2);
    if (fast == nullptr) fast = PickYuvBlocksToPacked(bpp, redIndex, step, KernelIsa::kNeon);
    return fast != nullptr ? fast : PickYuvBlocksToPacked(bpp, redIndex, step, KernelIsa::kScalar);
}

YuvToPackedRows PickYuvBlocksToPackedStreaming(int bpp, int redIndex, int step) {
    return CpuHasAvx2() ? PickYuvBlocksToPackedStreamingAvx2(bpp, redIndex, step) : nullptr;
}

BlockChromaDeriver PickBlockChromaDeriver(KernelIsa isa) {
    if (isa == KernelIsa::kAvx2) return CpuHasAvx2() ? PickBlockChromaDeriverAvx2() : nullptr;
    if (isa == KernelIsa::kNeon) return CpuHasNeon() ? PickBlockChromaDeriverNeon() : nullptr;
    return DeriveBlockChroma;
}

BlockChromaDeriver PickBlockChromaDeriver() {
    BlockChromaDeriver fast = PickBlockChromaDeriver(KernelIsa::kAvx2);
    if (fast == nullptr) fast = PickBlockChromaDeriver(KernelIsa::kNeon);
    return fast != nullptr ? fast : DeriveBlockChroma;
}

}  // namespace dewarping

// The scalar plane kernels and the run-time choice between them and the AVX2
// ones.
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
        case SampleRule::kBilinearClampedFromLuma:
            return SamplePlane<SampleRule::kBilinearClampedFromLuma, Bpp>;
        case SampleRule::kBilinearEdge:
            break;
    }
    return SamplePlane<SampleRule::kBilinearEdge, Bpp>;
}

template <int Bpp, int Red>
YuvToPackedRow ScalarYuv(int step) {
    return step == 2 ? YuvToPacked<Bpp, Red, 2> : YuvToPacked<Bpp, Red, 1>;
}

template <int Bpp, int Red>
YuvToPackedRow ScalarYuvBlocks(int step) {
    return step == 2 ? YuvToPacked<Bpp, Red, 2, 2> : YuvToPacked<Bpp, Red, 1, 2>;
}

// The three steps in chunks on the stack.
template <int Bpp, int Red, bool Nv12>
void YuvSpanScalar(const ColorCoeffs& c, const InputFrame& y, const InputFrame& u,
                   const InputFrame* v, const std::int32_t* xs, const std::int32_t* ys,
                   std::ptrdiff_t n, std::uint8_t* dst) {
    constexpr std::ptrdiff_t kStep = 64;
    std::uint8_t yb[kStep], ub[2 * kStep], vb[kStep];
    for (std::ptrdiff_t i = 0; i < n; i += kStep) {
        const std::ptrdiff_t m = n - i < kStep ? n - i : kStep;
        SamplePlane<SampleRule::kBilinearClamped, 1>(y, xs + i, ys + i, m, yb);
        if (Nv12) {
            SamplePlane<SampleRule::kBilinearClampedFromLuma, 2>(u, xs + i, ys + i, m, ub);
            YuvToPacked<Bpp, Red, 2>(c, yb, ub, ub + 1, m, dst + i * Bpp);
        } else {
            SamplePlane<SampleRule::kBilinearClampedFromLuma, 1>(u, xs + i, ys + i, m, ub);
            SamplePlane<SampleRule::kBilinearClampedFromLuma, 1>(*v, xs + i, ys + i, m, vb);
            YuvToPacked<Bpp, Red, 1>(c, yb, ub, vb, m, dst + i * Bpp);
        }
    }
}

template <int Bpp, int Red>
YuvSpanToPacked ScalarYuvSpan(bool nv12) {
    return nv12 ? YuvSpanScalar<Bpp, Red, true> : YuvSpanScalar<Bpp, Red, false>;
}

}  // namespace

YuvSpanToPacked PickYuvSpanToPacked(int bpp, int redIndex, bool nv12, KernelIsa isa) {
    if (isa == KernelIsa::kAvx2) {
        return CpuHasAvx2() ? PickYuvSpanToPackedAvx2(bpp, redIndex, nv12) : nullptr;
    }
    if (bpp == 4) return redIndex == 2 ? ScalarYuvSpan<4, 2>(nv12) : ScalarYuvSpan<4, 0>(nv12);
    return redIndex == 2 ? ScalarYuvSpan<3, 2>(nv12) : ScalarYuvSpan<3, 0>(nv12);
}

YuvSpanToPacked PickYuvSpanToPacked(int bpp, int redIndex, bool nv12) {
    const YuvSpanToPacked fast = PickYuvSpanToPacked(bpp, redIndex, nv12, KernelIsa::kAvx2);
    return fast != nullptr ? fast : PickYuvSpanToPacked(bpp, redIndex, nv12, KernelIsa::kScalar);
}

PlaneSampler PickPlaneSampler(SampleRule rule, int bpp, KernelIsa isa) {
    assert(bpp == 1 || bpp == 2);
    if (isa == KernelIsa::kAvx2) return CpuHasAvx2() ? PickPlaneSamplerAvx2(rule, bpp) : nullptr;
    return bpp == 2 ? ScalarSampler<2>(rule) : ScalarSampler<1>(rule);
}

PlaneSampler PickPlaneSampler(SampleRule rule, int bpp) {
    const PlaneSampler fast = PickPlaneSampler(rule, bpp, KernelIsa::kAvx2);
    return fast != nullptr ? fast : PickPlaneSampler(rule, bpp, KernelIsa::kScalar);
}

YuvToPackedRow PickYuvToPacked(int bpp, int redIndex, int step, KernelIsa isa) {
    if (isa == KernelIsa::kAvx2) {
        return CpuHasAvx2() ? PickYuvToPackedAvx2(bpp, redIndex, step) : nullptr;
    }
    if (bpp == 4) return redIndex == 2 ? ScalarYuv<4, 2>(step) : ScalarYuv<4, 0>(step);
    return redIndex == 2 ? ScalarYuv<3, 2>(step) : ScalarYuv<3, 0>(step);
}

YuvToPackedRow PickYuvToPacked(int bpp, int redIndex, int step) {
    const YuvToPackedRow fast = PickYuvToPacked(bpp, redIndex, step, KernelIsa::kAvx2);
    return fast != nullptr ? fast : PickYuvToPacked(bpp, redIndex, step, KernelIsa::kScalar);
}

YuvToPackedRow PickYuvBlocksToPacked(int bpp, int redIndex, int step, KernelIsa isa) {
    if (isa == KernelIsa::kAvx2) {
        return CpuHasAvx2() ? PickYuvBlocksToPackedAvx2(bpp, redIndex, step) : nullptr;
    }
    if (bpp == 4) return redIndex == 2 ? ScalarYuvBlocks<4, 2>(step) : ScalarYuvBlocks<4, 0>(step);
    return redIndex == 2 ? ScalarYuvBlocks<3, 2>(step) : ScalarYuvBlocks<3, 0>(step);
}

YuvToPackedRow PickYuvBlocksToPacked(int bpp, int redIndex, int step) {
    const YuvToPackedRow fast = PickYuvBlocksToPacked(bpp, redIndex, step, KernelIsa::kAvx2);
    return fast != nullptr ? fast : PickYuvBlocksToPacked(bpp, redIndex, step, KernelIsa::kScalar);
}

BlockChromaDeriver PickBlockChromaDeriver(KernelIsa isa) {
    if (isa == KernelIsa::kAvx2) return CpuHasAvx2() ? PickBlockChromaDeriverAvx2() : nullptr;
    return DeriveBlockChroma;
}

BlockChromaDeriver PickBlockChromaDeriver() {
    const BlockChromaDeriver fast = PickBlockChromaDeriver(KernelIsa::kAvx2);
    return fast != nullptr ? fast : DeriveBlockChroma;
}

}  // namespace dewarping

// The scalar plane kernels: the plane half of the scalar kernel table.
#include "remap/plane_kernels.h"

#include "remap/kernel_table.h"

namespace dewarping {
namespace {

template <int Bpp>
void FillSamplers(KernelTable& t) {
    static_assert(kSampleRuleCount == 8,
                  "a new rule: give it scalar plane samplers here (the bicubic ones are "
                  "bicubic_kernels.cpp's)");
    auto& row = t.plane;
    row[static_cast<int>(SampleRule::kNearestMarked)][Bpp - 1] =
        SamplePlane<SampleRule::kNearestMarked, Bpp>;
    row[static_cast<int>(SampleRule::kNearestRaw)][Bpp - 1] = SamplePlane<SampleRule::kNearestRaw, Bpp>;
    row[static_cast<int>(SampleRule::kBilinearClamped)][Bpp - 1] =
        SamplePlane<SampleRule::kBilinearClamped, Bpp>;
    row[static_cast<int>(SampleRule::kBilinearInset)][Bpp - 1] =
        SamplePlane<SampleRule::kBilinearInset, Bpp>;
    row[static_cast<int>(SampleRule::kBilinearEdge)][Bpp - 1] =
        SamplePlane<SampleRule::kBilinearEdge, Bpp>;
}

template <int Bpp, int Red>
void FillYuvRows(KernelTable& t) {
    t.yuvToPacked[Bpp - 3][Red / 2][0] = YuvBlocksToPacked<Bpp, Red, 1>;
    t.yuvToPacked[Bpp - 3][Red / 2][1] = YuvBlocksToPacked<Bpp, Red, 2>;
}

}  // namespace

// The scalar table has no streaming rows: streaming stores are an
// instruction set's own.
void FillScalarPlaneKernels(KernelTable& table) {
    FillSamplers<1>(table);
    FillSamplers<2>(table);
    FillYuvRows<3, 0>(table);
    FillYuvRows<3, 2>(table);
    FillYuvRows<4, 0>(table);
    FillYuvRows<4, 2>(table);
    table.blockChroma = DeriveBlockChroma;
}

}  // namespace dewarping

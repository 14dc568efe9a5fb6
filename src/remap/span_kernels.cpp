// The scalar span kernels, and the filler of the scalar kernel table (with
// plane_kernels.cpp).
#include "remap/kernel_choice.h"
#include "remap/remap_kernels.h"

namespace dewarping {
namespace {

// The scalar kernels behind the two pointer signatures.
template <SampleRule Kind, int InBpp, int OutBpp>
struct ScalarFamily {
    static void Split(const RemapParams& p, const std::int32_t* xs, const std::int32_t* ys,
                      std::ptrdiff_t n, std::uint8_t* dst) {
        RemapSpan<Kind, InBpp, OutBpp>(p, SplitEntries{xs, ys}, n, dst);
    }
    static void Packed(const RemapParams& p, const std::uint32_t* words, std::ptrdiff_t n,
                       std::uint8_t* dst) {
        RemapSpan<Kind, InBpp, OutBpp>(p, PackedWords{words}, n, dst);
    }
};

}  // namespace

void FillScalarKernels(KernelTable& table) {
    FillSpanEntries<ScalarFamily>(table);
    FillScalarPlaneKernels(table);
}

}  // namespace dewarping

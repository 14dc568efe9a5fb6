// The scalar bicubic kernels (bicubic_kernels.h) and their entries in the
// kernel table.
#include "remap/bicubic_kernels.h"

#include "remap/kernel_table.h"
#include "remap/remap_kernels.h"

namespace dewarping {
namespace {

// Gives RemapSpanBicubic a signature without its Entries type, so that its address fits a span
// slot; the two coordinate arrays travel as one SplitEntries, read at index i for output pixel i.
template <SampleRule Rule, int InBpp, int OutBpp>
void SplitSpan(const RemapParams& p, const std::int32_t* xs, const std::int32_t* ys,
               std::ptrdiff_t n, std::uint8_t* dst) {
    RemapSpanBicubic<Rule, InBpp, OutBpp>(p, SplitEntries{xs, ys}, n, dst);
}

template <SampleRule Rule, int InBpp, int OutBpp>
void PackedSpan(const RemapParams& p, const std::uint32_t* words, std::ptrdiff_t n,
                std::uint8_t* dst) {
    RemapSpanBicubic<Rule, InBpp, OutBpp>(p, PackedWords{words}, n, dst);
}

// Slots are indexed by rule, then input size, then output size, with 0 for 3 bytes and 1 for 4:
// span[r][0][1] reads 3-byte pixels and writes 4-byte ones. In plane, 0 means 1 byte and 1 means
// 2.
template <SampleRule Rule>
void FillRule(KernelTable& t, bool spans) {
    const int r = static_cast<int>(Rule);
    t.plane[r][0] = SamplePlaneBicubic<Rule, 1>;
    t.plane[r][1] = SamplePlaneBicubic<Rule, 2>;
    // Without spans, the rule's span and packedSpan slots keep what they held before the call.
    if (!spans) return;
    t.span[r][0][0] = SplitSpan<Rule, 3, 3>;
    t.span[r][0][1] = SplitSpan<Rule, 3, 4>;
    t.span[r][1][0] = SplitSpan<Rule, 4, 3>;
    t.span[r][1][1] = SplitSpan<Rule, 4, 4>;
    t.packedSpan[r][0][0] = PackedSpan<Rule, 3, 3>;
    t.packedSpan[r][0][1] = PackedSpan<Rule, 3, 4>;
    t.packedSpan[r][1][0] = PackedSpan<Rule, 4, 3>;
    t.packedSpan[r][1][1] = PackedSpan<Rule, 4, 4>;
}

}  // namespace

void FillScalarBicubicKernels(KernelTable& table) {
    FillRule<SampleRule::kBicubicClamped>(table, true);
    FillRule<SampleRule::kBicubicInset>(table, true);
    FillRule<SampleRule::kBicubicEdge>(table, false);
}

// Also nulls the kBicubicEdge span slots, which FillRule skips here.
void ClearBicubicEntries(KernelTable& table) {
    for (SampleRule rule : {SampleRule::kBicubicClamped, SampleRule::kBicubicInset,
                            SampleRule::kBicubicEdge}) {
        const int r = static_cast<int>(rule);
        // The loops bind by reference; copies would leave the table unchanged.
        for (auto& in : table.span[r]) {
            for (auto& k : in) k = nullptr;
        }
        for (auto& in : table.packedSpan[r]) {
            for (auto& k : in) k = nullptr;
        }
        for (auto& k : table.plane[r]) k = nullptr;
    }
}

}  // namespace dewarping

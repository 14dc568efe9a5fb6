// Fills the span entries of a kernel table from one kernel family.
// Family<Rule, InBpp, OutBpp> provides two static functions, Split
// (SpanKernel signature) and Packed (PackedSpanKernel signature). Each kernel
// file instantiates this with a family of its own, so that no code compiled
// for one instruction set is shared with another file.
#pragma once

#include "plan/sampling.h"
#include "remap/kernel_table.h"

namespace dewarping {
namespace kernel_choice {

template <template <SampleRule, int, int> class Family, SampleRule Rule, int InBpp, int OutBpp>
void FillPair(KernelTable& t) {
    using Variant = Family<Rule, InBpp, OutBpp>;
    t.span[static_cast<int>(Rule)][InBpp - 3][OutBpp - 3] = Variant::Split;
    t.packedSpan[static_cast<int>(Rule)][InBpp - 3][OutBpp - 3] = Variant::Packed;
}

template <template <SampleRule, int, int> class Family, SampleRule Rule>
void FillRule(KernelTable& t) {
    FillPair<Family, Rule, 3, 3>(t);
    FillPair<Family, Rule, 3, 4>(t);
    FillPair<Family, Rule, 4, 3>(t);
    FillPair<Family, Rule, 4, 4>(t);
}

}  // namespace kernel_choice

// Every span entry of a family: the four rules of packed-pixel tables for
// the four pairs of 3 and 4 bytes per pixel. kBilinearEdge, a chroma-only
// rule, has none and stays null.
template <template <SampleRule, int, int> class Family>
void FillSpanEntries(KernelTable& t) {
    static_assert(kSampleRuleCount == 8,
                  "a new rule: fill its span entries here, or say why not (the bicubic "
                  "rules have kernel files of their own, bicubic_kernels*.cpp)");
    using namespace kernel_choice;
    FillRule<Family, SampleRule::kNearestMarked>(t);
    FillRule<Family, SampleRule::kNearestRaw>(t);
    FillRule<Family, SampleRule::kBilinearClamped>(t);
    FillRule<Family, SampleRule::kBilinearInset>(t);
}

}  // namespace dewarping

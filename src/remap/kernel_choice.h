// Maps a kind and a bpp pair known at run time onto one instantiation of a
// kernel family. Family<Kind, InBpp, OutBpp> provides two static functions,
// Split (SpanKernel signature) and Packed (PackedSpanKernel signature). Each
// kernel file instantiates this with a family of its own, so that no code
// compiled for one instruction set is shared with another file.
#pragma once

#include <type_traits>

#include "remap/span_kernel.h"

namespace dewarping {
namespace kernel_choice {

template <class K, class Variant>
K Of() {
    if constexpr (std::is_same<K, PackedSpanKernel>::value) {
        return Variant::Packed;
    } else {
        return Variant::Split;
    }
}

template <template <SampleRule, int, int> class Family, class K, int InBpp, int OutBpp>
K ForPair(SampleRule kind) {
    switch (kind) {
        case SampleRule::kBilinearClamped:
            return Of<K, Family<SampleRule::kBilinearClamped, InBpp, OutBpp>>();
        case SampleRule::kNearestRaw:
            return Of<K, Family<SampleRule::kNearestRaw, InBpp, OutBpp>>();
        case SampleRule::kBilinearInset:
            return Of<K, Family<SampleRule::kBilinearInset, InBpp, OutBpp>>();
        case SampleRule::kBilinearEdge:
            return nullptr;  // a chroma rule: no packed-pixel kernel reads it
        case SampleRule::kNearestMarked:
            break;
    }
    return Of<K, Family<SampleRule::kNearestMarked, InBpp, OutBpp>>();
}

}  // namespace kernel_choice

// K is SpanKernel or PackedSpanKernel; inBpp and outBpp are 3 or 4.
template <template <SampleRule, int, int> class Family, class K>
K ChooseKernel(SampleRule kind, int inBpp, int outBpp) {
    using namespace kernel_choice;
    if (inBpp == 4) {
        return outBpp == 4 ? ForPair<Family, K, 4, 4>(kind) : ForPair<Family, K, 4, 3>(kind);
    }
    return outBpp == 4 ? ForPair<Family, K, 3, 4>(kind) : ForPair<Family, K, 3, 3>(kind);
}

}  // namespace dewarping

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

template <template <SpanKind, int, int> class Family, class K, int InBpp, int OutBpp>
K ForPair(SpanKind kind) {
    switch (kind) {
        case SpanKind::kBilinearClamped:
            return Of<K, Family<SpanKind::kBilinearClamped, InBpp, OutBpp>>();
        case SpanKind::kNearestRaw:
            return Of<K, Family<SpanKind::kNearestRaw, InBpp, OutBpp>>();
        case SpanKind::kBilinearInset:
            return Of<K, Family<SpanKind::kBilinearInset, InBpp, OutBpp>>();
        case SpanKind::kNearestMarked:
            break;
    }
    return Of<K, Family<SpanKind::kNearestMarked, InBpp, OutBpp>>();
}

}  // namespace kernel_choice

// K is SpanKernel or PackedSpanKernel; inBpp and outBpp are 3 or 4.
template <template <SpanKind, int, int> class Family, class K>
K ChooseKernel(SpanKind kind, int inBpp, int outBpp) {
    using namespace kernel_choice;
    if (inBpp == 4) {
        return outBpp == 4 ? ForPair<Family, K, 4, 4>(kind) : ForPair<Family, K, 4, 3>(kind);
    }
    return outBpp == 4 ? ForPair<Family, K, 3, 4>(kind) : ForPair<Family, K, 3, 3>(kind);
}

}  // namespace dewarping

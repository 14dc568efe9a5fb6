// The scalar span kernels and word unpacker, the filler of the scalar kernel
// table (with plane_kernels.cpp), and the checks every table pass shares.
#include <cassert>
#include <limits>

#include "remap/kernel_choice.h"
#include "remap/remap_kernels.h"

namespace dewarping {
namespace {

bool IsPixelSize(int bytesPerPixel) { return bytesPerPixel == 3 || bytesPerPixel == 4; }

// A row's bytes fit the stride, and the stride fits the 32-bit factor the
// AVX2 kernels multiply rows by (their products are 64-bit).
template <class Byte>
bool StrideFits(const Plane<Byte>& f) {
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(f.width) * f.bytesPerPixel;
    const std::ptrdiff_t stride = f.RowStride();
    return stride >= row && stride <= std::numeric_limits<std::int32_t>::max();
}

// The composite kernels blend the input's corner as black and the AVX2 ones
// write the output's black for the no-source pair: the two must agree.
bool SameBlack(const InputFrame& in, const OutputFrame& out) {
    return in.black[0] == out.black[0] && in.black[1] == out.black[1] &&
           in.black[2] == out.black[2];
}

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

void UnpackWordsScalar(const std::uint32_t* words, std::ptrdiff_t n, std::int32_t* xs,
                       std::int32_t* ys) {
    const PackedWords e{words};
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        xs[i] = e.X(i);
        ys[i] = e.Y(i);
    }
}

}  // namespace

void FillScalarKernels(KernelTable& table) {
    FillSpanEntries<ScalarFamily>(table);
    table.unpackWords = UnpackWordsScalar;
    FillScalarPlaneKernels(table);
}

bool MakeRemapParams(const InputFrame& in, const OutputFrame& out, const RemapTable& table,
                     RemapParams* params) {
    const bool framesOk = in.pixels != nullptr && out.pixels != nullptr && in.width > 0 &&
                          in.height > 0 && out.width > 0 && out.height > 0 &&
                          IsPixelSize(in.bytesPerPixel) && IsPixelSize(out.bytesPerPixel) &&
                          StrideFits(in) && StrideFits(out) && SameBlack(in, out);
    // 1- and 2-byte frames and outputs beyond the table are refused by Update.
    assert(framesOk);
    if (!framesOk) return false;
    const std::size_t entries = static_cast<std::size_t>(out.width) * out.height;
    const bool tableOk = table.width == out.width && table.xTable.size() >= entries &&
                         table.yTable.size() >= entries;
    assert(tableOk);
    if (!tableOk) return false;
    *params = RemapParams{in, out, &table};
    params->input.stride = in.RowStride();
    params->output.stride = out.RowStride();
    return true;
}

}  // namespace dewarping

// The instantiated span kernels and the checks every table pass shares.
#include <cassert>

#include "remap/remap_kernels.h"

namespace dewarping {
namespace {

bool IsPixelSize(int bytesPerPixel) { return bytesPerPixel == 3 || bytesPerPixel == 4; }

template <int InBpp, int OutBpp>
SpanKernel PickFor(SpanKind kind) {
    switch (kind) {
        case SpanKind::kNearest:
            return RemapSpanNearest<InBpp, OutBpp>;
        case SpanKind::kBilinear:
            return RemapSpanBilinear<InBpp, OutBpp>;
        case SpanKind::kWallNearest:
            return RemapSpanWallNearest<InBpp, OutBpp>;
        case SpanKind::kWallBilinear:
            return RemapSpanWallBilinear<InBpp, OutBpp>;
    }
    return RemapSpanNearest<InBpp, OutBpp>;
}

}  // namespace

SpanKernel PickSpanKernel(SpanKind kind, int inBpp, int outBpp) {
    assert(IsPixelSize(inBpp) && IsPixelSize(outBpp));
    if (inBpp == 4) return outBpp == 4 ? PickFor<4, 4>(kind) : PickFor<4, 3>(kind);
    return outBpp == 4 ? PickFor<3, 4>(kind) : PickFor<3, 3>(kind);
}

bool MakeRemapParams(const InputFrame& in, const OutputFrame& out, const RemapTable& table,
                     RemapParams* params) {
    const bool framesOk = in.pixels != nullptr && out.pixels != nullptr && in.width > 0 &&
                          in.height > 0 && out.width > 0 && out.height > 0 &&
                          IsPixelSize(in.bytesPerPixel) && IsPixelSize(out.bytesPerPixel);
    // 1- and 2-byte frames and outputs beyond the table are refused by Update.
    assert(framesOk);
    if (!framesOk) return false;
    const std::size_t entries = static_cast<std::size_t>(out.width) * out.height;
    const bool tableOk = table.width == out.width && table.xTable.size() >= entries &&
                         table.yTable.size() >= entries;
    assert(tableOk);
    if (!tableOk) return false;
    *params = RemapParams{in.pixels,        in.width,          in.height,
                          in.bytesPerPixel, out.pixels,        out.width,
                          out.height,       out.bytesPerPixel, &table};
    return true;
}

}  // namespace dewarping

// VIEW_360 at a size other than the input's: nearest-pixel scaling without a
// table, stepping source positions in fixed point with 15 fraction bits.
// Output column c takes input column ((c + 1) * stepX) >> 15 and output row r
// input row (r * stepY) >> 15, so the columns lean one step to the right. When
// the output width divides the input width exactly, the last column's step
// lands one past the row's end; it is taken from the last column instead (and
// rows likewise), so no read leaves the frame.
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "remap/fixed_point.h"
#include "remap/remap_passes.h"

namespace dewarping {
namespace {

template <int InBpp, int OutBpp>
void Scale(const InputFrame& in, const OutputFrame& out) {
    const std::int64_t stepX =
        (static_cast<std::int64_t>(in.width) << kStepFractionBits) / out.width;
    const std::int64_t stepY =
        (static_cast<std::int64_t>(in.height) << kStepFractionBits) / out.height;
    const std::ptrdiff_t inStride = in.RowStride();
    for (int r = 0; r < out.height; ++r) {
        std::int64_t sy = (r * stepY) >> kStepFractionBits;
        if (sy > in.height - 1) sy = in.height - 1;
        const std::uint8_t* row = in.pixels + sy * inStride;
        std::uint8_t* d = out.Row(r);
        std::int64_t fx = stepX;  // (c + 1) * stepX
        for (int c = 0; c < out.width; ++c, fx += stepX, d += OutBpp) {
            std::int64_t sx = fx >> kStepFractionBits;
            if (sx > in.width - 1) sx = in.width - 1;
            const std::uint8_t* s = row + sx * InBpp;
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            if (OutBpp == 4) d[3] = kOpaque;
        }
    }
}

}  // namespace

void ScaleWholeCircle(const InputFrame& in, const OutputFrame& out) {
    const bool ok = in.pixels != nullptr && out.pixels != nullptr && in.width > 0 &&
                    in.height > 0 && out.width > 0 && out.height > 0 &&
                    (in.bytesPerPixel == 3 || in.bytesPerPixel == 4) &&
                    (out.bytesPerPixel == 3 || out.bytesPerPixel == 4);
    assert(ok);
    if (!ok) return;
    if (in.bytesPerPixel == 4) {
        if (out.bytesPerPixel == 4) {
            Scale<4, 4>(in, out);
        } else {
            Scale<4, 3>(in, out);
        }
    } else if (out.bytesPerPixel == 4) {
        Scale<3, 4>(in, out);
    } else {
        Scale<3, 3>(in, out);
    }
}

}  // namespace dewarping

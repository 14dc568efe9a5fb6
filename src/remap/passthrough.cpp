// VIEW_360 at equal sizes: the frame unchanged, converted between 3 and 4
// bytes per pixel, row by row through each plane's stride. Byte 3 of a 4-byte output is 255 when the input has none.
#include <cstring>

#include "remap/fixed_point.h"
#include "remap/remap_passes.h"

namespace dewarping {

void PassthroughCopy(const InputFrame& in, const OutputFrame& out) {
    const std::size_t w = static_cast<std::size_t>(in.width);
    for (int r = 0; r < in.height; ++r) {
        const std::uint8_t* s = in.Row(r);
        std::uint8_t* d = out.Row(r);
        if (in.bytesPerPixel == out.bytesPerPixel &&
            (in.bytesPerPixel == 3 || in.bytesPerPixel == 4)) {
            std::memcpy(d, s, w * in.bytesPerPixel);
        } else if (in.bytesPerPixel == 3 && out.bytesPerPixel == 4) {
            for (std::size_t i = 0; i < w; ++i, s += 3, d += 4) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = kOpaque;
            }
        } else if (in.bytesPerPixel == 4 && out.bytesPerPixel == 3) {
            for (std::size_t i = 0; i < w; ++i, s += 4, d += 3) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            }
        }
    }
}

}  // namespace dewarping

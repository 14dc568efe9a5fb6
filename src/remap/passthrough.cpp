// VIEW_360 at equal sizes: the frame unchanged, converted between 3 and 4
// bytes per pixel. Byte 3 of a 4-byte output is 255 when the input has none.
#include <cstring>

#include "remap/fixed_point.h"
#include "remap/remap_passes.h"

namespace dewarping {

void PassthroughCopy(const InputFrame& in, const OutputFrame& out) {
    const std::size_t n = static_cast<std::size_t>(in.width) * in.height;
    const std::uint8_t* s = in.pixels;
    std::uint8_t* d = out.pixels;
    if (in.bytesPerPixel == out.bytesPerPixel &&
        (in.bytesPerPixel == 3 || in.bytesPerPixel == 4)) {
        std::memcpy(d, s, n * in.bytesPerPixel);
    } else if (in.bytesPerPixel == 3 && out.bytesPerPixel == 4) {
        for (std::size_t i = 0; i < n; ++i, s += 3, d += 4) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = kOpaque;
        }
    } else if (in.bytesPerPixel == 4 && out.bytesPerPixel == 3) {
        for (std::size_t i = 0; i < n; ++i, s += 4, d += 3) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    }
}

}  // namespace dewarping

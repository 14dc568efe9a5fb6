/*
 * Scales the whole input frame into one rectangle of the remap table, computing y once per row and
 * x per entry.
 */
#include "maps/overview/centred_overview.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "remap/fixed_point.h"

namespace dewarping {
namespace {

// floor(32 ((2 k + 1) size - cells) / (2 cells)), clamped into the frame.
std::int32_t Centred(int k, int size, int cells) {
    // 64 bits because the product can pass 32: size and cells of 8000 reach about 4.1e9. For k =
    // 0, size 100, cells 30: 2240 / 60 gives 37, about 1.16 pixels.
    const std::int64_t num =
        static_cast<std::int64_t>(kSubpixelScale) * ((2 * static_cast<std::int64_t>(k) + 1) * size - cells);
    const std::int64_t den = 2 * static_cast<std::int64_t>(cells);
    std::int64_t q = num / den;
    if (num % den != 0 && num < 0) --q;
    // Enlarging puts the outer cells beyond the frame: k = 0, size 100, cells 200 gives -8, raised
    // to 0.
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(std::max<std::int64_t>(q, 0), ClampedBilinearEnd(size)));
}

}  // namespace

bool BuildCentredOverviewMap(const ViewRect& rect, int inputWidth, int inputHeight,
                             RemapTable& table) {
    // Also keeps the divisor in Centred above zero.
    if (rect.width <= 0 || rect.height <= 0) return false;
    const std::size_t stride = static_cast<std::size_t>(table.width);
    for (int i = 0; i < rect.height; ++i) {
        const std::int32_t y = Centred(i, inputHeight, rect.height);
        // Rows step by the table's width, not the rectangle's; the rectangle must lie within the
        // table.
        std::size_t index =
            static_cast<std::size_t>(rect.y + i) * stride + static_cast<std::size_t>(rect.x);
        for (int j = 0; j < rect.width; ++j, ++index) {
            table.xTable[index] = Centred(j, inputWidth, rect.width);
            table.yTable[index] = y;
        }
    }
    return true;
}

}  // namespace dewarping

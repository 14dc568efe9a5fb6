// Overview map: the whole input frame, corners included, scaled into one
// rectangle of the output by nearest sampling. Source positions advance in
// fixed point with 15 fraction bits: output column j reads input column
// ((j + 1) * stepx) >> 15 and output row i reads input row (i * stepy) >> 15,
// so the first column already reads stepx >> 15 while the first row reads 0.
// The stepping reaches column Win exactly when w divides Win * 32768 (640 into
// 320, say); positions are therefore kept inside the frame, at column Win - 1
// and row Hin - 1. The fraction is dropped, so both encodings name whole
// pixels (a 1/32 entry is the pixel times 32).
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "maps/panorama/panorama_maps.h"
#include "remap/fixed_point.h"

namespace dewarping {

bool BuildOverviewMap(const ViewRect& rect, int inputWidth, int inputHeight, RemapTable& table,
                      EntryUnit encoding) {
    if (rect.width <= 0 || rect.height <= 0) return false;

    // 64-bit so that no input size can overflow; every accepted size would
    // also fit 32 bits, with the same results.
    const std::int64_t stepX = static_cast<std::int64_t>(inputWidth) * kStepOne / rect.width;
    const std::int64_t stepY = static_cast<std::int64_t>(inputHeight) * kStepOne / rect.height;
    const std::int64_t lastColumn = std::max(inputWidth - 1, 0);
    const std::int64_t lastRow = std::max(inputHeight - 1, 0);
    const int unit = encoding == EntryUnit::kWholePixel ? 1 : kSubpixelScale;
    const std::size_t stride = static_cast<std::size_t>(table.width);

    std::int64_t accY = 0;
    for (int i = 0; i < rect.height; ++i) {
        const std::int64_t sy = std::min(accY >> kStepFractionBits, lastRow);
        const std::int32_t ye = static_cast<std::int32_t>(sy * unit);
        std::size_t index =
            static_cast<std::size_t>(rect.y + i) * stride + static_cast<std::size_t>(rect.x);
        std::int64_t accX = 0;
        for (int j = 0; j < rect.width; ++j, ++index) {
            accX += stepX;
            const std::int64_t sx = std::min(accX >> kStepFractionBits, lastColumn);
            table.xTable[index] = static_cast<std::int32_t>(sx * unit);
            table.yTable[index] = ye;
        }
        accY += stepY;
    }
    return true;
}

}  // namespace dewarping

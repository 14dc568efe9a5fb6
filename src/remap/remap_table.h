// The per-output-pixel table of source positions, owned by the engine and
// shared by every builder (which writes it) and every remap pass (which reads
// it once per frame).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dewarping {

constexpr int kTableMaxWidth = 2048;
constexpr int kTableMaxHeight = 1536;
constexpr std::size_t kTableCapacity =
    static_cast<std::size_t>(kTableMaxWidth) * kTableMaxHeight;

// Entry pair of output pixel (column c, row r) sits at r * width + c: x is the
// input column, y the input row, in whole pixels (nearest views) or 1/32 pixel
// (bilinear views). The pair (0, 0) means "no source" and renders black.
struct RemapTable {
    std::vector<std::int32_t> xTable;  // kTableCapacity entries once allocated
    std::vector<std::int32_t> yTable;
    int width = 0;   // equals the output width for every table-driven view
    int height = 0;
    bool ready = false;  // entries match the current geometry
};

}  // namespace dewarping

// The per-output-pixel table of source positions, owned by the engine and
// shared by every builder (which writes it) and every remap pass (which reads
// it once per frame).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "remap/span_kind.h"

namespace dewarping {

constexpr int kTableMaxWidth = 2048;
constexpr int kTableMaxHeight = 1536;
constexpr std::size_t kTableCapacity =
    static_cast<std::size_t>(kTableMaxWidth) * kTableMaxHeight;

// The table as the passes prefer to read it: one 32-bit word per output pixel,
// column in the low 16 bits, row in the high ones, 4 bytes a pixel instead of
// 8. Packing replaces each entry by one that samples exactly the same bytes
// under the pass's rules (an entry outside the frame by its black or clamped
// equivalent), so every value fits 16 bits as long as the input is at most
// 2048 pixels on a side. Made by PackTable (remap/packed_table.h) after the
// entries change; a pass uses it only when it was packed for that pass and
// that input size, and reads the full entries otherwise.
struct PackedEntries {
    std::vector<std::uint32_t> words;  // width * height once packed
    int width = 0;
    int height = 0;
    int inputWidth = 0;
    int inputHeight = 0;
    PassKinds kinds;  // the rules it was packed under
    bool current = false;  // made from the entries as they are now
};

// Entry pair of output pixel (column c, row r) sits at r * width + c: x is the
// input column, y the input row, in whole pixels (nearest views) or 1/32 pixel
// (bilinear views). The pair (0, 0) means "no source" and renders black.
struct RemapTable {
    std::vector<std::int32_t> xTable;  // kTableCapacity entries once allocated
    std::vector<std::int32_t> yTable;
    int width = 0;   // equals the output width for every table-driven view
    int height = 0;
    bool ready = false;  // entries match the current geometry
    PackedEntries packed;
};

}  // namespace dewarping

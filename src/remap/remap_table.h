// The per-output-pixel table of source positions, owned by the engine and
// shared by every builder (which writes it) and every remap pass (which reads
// it once per frame). It holds exactly one entry pair per output pixel: it is
// sized when the output is set, never per frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plan/sampling.h"

namespace dewarping {

// The rule each row of a table is read under: rows [0, stripRows) under
// `strip`, the rest under `cells`.
struct RowRules {
    SampleRule strip = SampleRule::kNearestMarked;
    SampleRule cells = SampleRule::kNearestMarked;
    int stripRows = 0;

    SampleRule RuleOfRow(int row) const { return row < stripRows ? strip : cells; }
    bool operator==(const RowRules& o) const {
        return strip == o.strip && cells == o.cells && stripRows == o.stripRows;
    }
};

// The largest output the table-driven views show when the output was set
// through a tagBuffer; a larger one can only show the whole circle, which
// reads no table (its table is then held at this size and never read).
// tagFrame outputs get a table of their own size, whatever it is.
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
    RowRules kinds;        // the rules it was packed under
    bool current = false;  // made from the entries as they are now
};

// Entry pair of output pixel (column c, row r) sits at r * width + c: x is the
// input column, y the input row, in whole pixels (nearest views) or 1/32 pixel
// (bilinear views). The pair (0, 0) means "no source" and renders black.
struct RemapTable {
    std::vector<std::int32_t> xTable;  // width * height entries
    std::vector<std::int32_t> yTable;
    int width = 0;   // equals the output width for every table-driven view
    int height = 0;
    bool ready = false;  // entries match the current geometry
    PackedEntries packed;
};

// The passes index the table by output pixel with the output width as its
// row stride: a table-driven view draws only with a table of exactly the
// output's size. The tagBuffer setters clamp the table to the limit above,
// so their larger outputs show the whole circle only.
inline bool TableCovers(const RemapTable& table, int width, int height) {
    return table.width == width && table.height == height;
}


// Gives the table room for exactly width x height entries, all zero (the
// no-source pair), and drops the packed words, which are made again at the
// next pass. Not ready afterwards. False when memory runs out: the table is
// then left as it was.
bool SizeTable(RemapTable& table, int width, int height);

}  // namespace dewarping

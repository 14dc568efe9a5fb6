/*
 * Squeezes each x, y pair of a remap table into one 32-bit word, with what the sample rule does at
 * the frame's border already worked into it for one input size. PackTable builds the words from
 * xTable and yTable in bands of rows and records the sizes and rules they were made for. The full
 * entries stay the source: after they change, Repack or RepackRect derives the words again from
 * that record. PackedFor compares the record with what a pass is about to read, and packed.current
 * is the flag that all of them rely on.
 */
#include "remap/packed_table.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "remap/fixed_point.h"

namespace dewarping {
namespace {

// Inputs up to this size on a side pack for the bilinear rules: the largest
// clamped entry, (2048 - 1) * 32, still fits 16 bits.
constexpr int kMaxPackedBilinearSide = 2048;
constexpr int kMaxPackedNearestSide = 65535;  // 65535 itself is the outside marker
// Both halves are 65535. With sides of at most 65535 the last pixel is 65534, so no entry inside a
// frame gives this word.
constexpr std::uint32_t kOutsideEveryFrame = 0xFFFFFFFFu;

// x takes the low half and y the high half: (5, 2) gives 0x00020005. Both must lie in 0 to 65535,
// since a negative or larger x would spill into y's bits.
inline std::uint32_t Word(std::int32_t x, std::int32_t y) {
    return static_cast<std::uint32_t>(x) | static_cast<std::uint32_t>(y) << 16;
}

inline std::int32_t Clamp(std::int32_t v, std::int32_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

// The marked and inset rules turn an outside entry into 0, the same word as entry (0, 0). The
// clamped rule has no outside: each coordinate is pulled to the nearest end, so for a width of
// 2048 an x of 70000 becomes 65504.
template <SampleRule Kind>
inline std::uint32_t Pack(std::int32_t x, std::int32_t y, int w, int h) {
    const bool inside = WholePixelInside(x, w) && WholePixelInside(y, h);
    if constexpr (Kind == SampleRule::kNearestMarked) {
        return inside ? Word(x, y) : 0;
    } else if constexpr (Kind == SampleRule::kNearestRaw) {
        return inside ? Word(x, y) : kOutsideEveryFrame;
    } else if constexpr (Kind == SampleRule::kBilinearClamped) {
        return Word(Clamp(x, ClampedBilinearEnd(w)), Clamp(y, ClampedBilinearEnd(h)));
    } else {
        return InsetBilinearSamples(x, w) && InsetBilinearSamples(y, h) ? Word(x, y) : 0;
    }
}

// The rule is a template argument, so it is chosen once per span and not once per entry.
template <SampleRule Kind>
void PackSpan(const std::int32_t* xs, const std::int32_t* ys, std::ptrdiff_t n,
              std::uint32_t* words, int w, int h) {
    for (std::ptrdiff_t i = 0; i < n; ++i) words[i] = Pack<Kind>(xs[i], ys[i], w, h);
}

void PackSpanOf(SampleRule kind, const std::int32_t* xs, const std::int32_t* ys, std::ptrdiff_t n,
                std::uint32_t* words, int w, int h) {
    switch (kind) {
        case SampleRule::kNearestMarked:
            return PackSpan<SampleRule::kNearestMarked>(xs, ys, n, words, w, h);
        case SampleRule::kBilinearClamped:
            return PackSpan<SampleRule::kBilinearClamped>(xs, ys, n, words, w, h);
        case SampleRule::kNearestRaw:
            return PackSpan<SampleRule::kNearestRaw>(xs, ys, n, words, w, h);
        case SampleRule::kBilinearInset:
        case SampleRule::kBicubicInset:  // the same window, all 16 taps inside it
            return PackSpan<SampleRule::kBilinearInset>(xs, ys, n, words, w, h);
        case SampleRule::kBilinearEdge:
        case SampleRule::kBicubicEdge:
            break;  // derived chroma entries only, never in a table (KindPacks refuses it)
        case SampleRule::kBicubicClamped:
            break;  // clamping an entry would move its outer taps (KindPacks refuses it)
    }
}

bool KindPacks(SampleRule kind, int w, int h) {
    if (kind == SampleRule::kBilinearEdge || kind == SampleRule::kBicubicEdge ||
        kind == SampleRule::kBicubicClamped) {
        return false;
    }
    const bool bilinear = kind == SampleRule::kBilinearClamped ||
                          kind == SampleRule::kBilinearInset || kind == SampleRule::kBicubicInset;
    // Bilinear entries count 32 steps to a pixel and run out of 16 bits sooner: a side of 2049
    // would need 2048 * 32 = 65536. A 3000 pixel side therefore packs for the nearest rules only.
    const int most = bilinear ? kMaxPackedBilinearSide : kMaxPackedNearestSide;
    return w >= 1 && h >= 1 && w <= most && h <= most;
}

struct PackJob {
    RemapTable* table;
    RowRules kinds;
    int inputWidth;
    int inputHeight;
};

std::uint32_t PackRows(const BandJob* job) {
    const auto& j = *static_cast<const PackJob*>(job->params);
    RemapTable& t = *j.table;
    const int strip = j.kinds.stripRows;
    // At most two runs of rows: those of the strip, then the cells.
    for (int r = job->firstRow; r < job->endRow;) {
        // Stops a run at the end of the strip, so the rule of its first row holds for all of it.
        // With a strip of 4 rows, a band of rows 0 to 9 runs 0 to 3, then 4 to 9.
        const int end = r < strip && strip < job->endRow ? strip : job->endRow;
        const std::size_t first = static_cast<std::size_t>(r) * t.width;
        const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(end - r) * t.width;
        PackSpanOf(j.kinds.RuleOfRow(r), t.xTable.data() + first, t.yTable.data() + first, n,
                   t.packed.words.data() + first, j.inputWidth, j.inputHeight);
        r = end;
    }
    return 0;
}

// The rectangle after clipping to the table. Its height is the row count given to RunBands, so
// band rows count from y.
struct RectJob {
    RemapTable* table;
    int x;
    int y;
    int width;
};

std::uint32_t PackRectRows(const BandJob* job) {
    const auto& j = *static_cast<const RectJob*>(job->params);
    RemapTable& t = *j.table;
    const PackedEntries& p = t.packed;
    for (int r = j.y + job->firstRow; r < j.y + job->endRow; ++r) {
        const std::size_t first = static_cast<std::size_t>(r) * t.width + j.x;
        PackSpanOf(p.kinds.RuleOfRow(r), t.xTable.data() + first, t.yTable.data() + first, j.width,
                   t.packed.words.data() + first, p.inputWidth, p.inputHeight);
    }
    return 0;
}

}  // namespace

// The strip's rule matters only when there are strip rows.
bool CanPack(const RowRules& kinds, int inputWidth, int inputHeight) {
    return KindPacks(kinds.cells, inputWidth, inputHeight) &&
           (kinds.stripRows <= 0 || KindPacks(kinds.strip, inputWidth, inputHeight));
}

std::uint32_t PackEntry(SampleRule kind, std::int32_t x, std::int32_t y, int inputWidth,
                        int inputHeight) {
    // A rule that has no packing leaves this untouched, so the result is 0. The input size is not
    // checked here; it has to be one CanPack accepts.
    std::uint32_t word = 0;
    PackSpanOf(kind, &x, &y, 1, &word, inputWidth, inputHeight);
    return word;
}

void PackTable(RemapTable& table, const RowRules& kinds, int inputWidth, int inputHeight,
               const BandOptions& bands) {
    PackedEntries& packed = table.packed;
    // Cleared before any check, so every early return leaves the words marked unusable.
    packed.current = false;
    if (!CanPack(kinds, inputWidth, inputHeight) || table.width <= 0 || table.height <= 0) return;
    const std::size_t entries = static_cast<std::size_t>(table.width) * table.height;
    if (table.xTable.size() < entries || table.yTable.size() < entries) return;
    try {
        // Only grows, so the vector may be longer than the table; size checks elsewhere therefore
        // ask for at least enough.
        if (packed.words.size() < entries) packed.words.resize(entries);
    } catch (const std::bad_alloc&) {
        return;  // the passes read the full entries
    }
    const PackJob job{&table, kinds, inputWidth, inputHeight};
    RunBands(table.height, PackRows, &job, bands);
    packed.width = table.width;
    packed.height = table.height;
    packed.inputWidth = inputWidth;
    packed.inputHeight = inputHeight;
    packed.kinds = kinds;
    // Set last, once the words and the record describing them agree.
    packed.current = true;
}

void PackTable(RemapTable& table, const RowRules& kinds, int inputWidth, int inputHeight) {
    PackTable(table, kinds, inputWidth, inputHeight, BandOptions{});
}

void DropPacking(RemapTable& table) {
    table.packed = PackedEntries{};  // a fresh vector: the words' memory goes back
}

void Repack(RemapTable& table) {
    if (!table.packed.current) return;
    // A copy, because PackTable takes the rules by reference and writes packed.kinds itself.
    const RowRules kinds = table.packed.kinds;
    PackTable(table, kinds, table.packed.inputWidth, table.packed.inputHeight);
}

void RepackRect(RemapTable& table, int x, int y, int width, int height, const BandOptions& bands) {
    const PackedEntries& p = table.packed;
    if (!p.current) return;
    // The packing covers the table's width x height entries (PackTable);
    // anything else is packed whole again.
    const std::size_t entries = static_cast<std::size_t>(table.width) * table.height;
    // Words are laid out by table width, so after a resize the old ones sit at the wrong offsets
    // and patching a rectangle would not do.
    if (p.width != table.width || p.height != table.height || p.words.size() < entries ||
        table.xTable.size() < entries || table.yTable.size() < entries) {
        Repack(table);
        return;
    }
    const long long x0 = x < 0 ? 0 : x;
    const long long y0 = y < 0 ? 0 : y;
    // Summed in 64 bits, as x + width may exceed an int. With x = -3 and width 10, columns 0 to 6
    // remain.
    const long long x1 = std::min<long long>(static_cast<long long>(x) + width, table.width);
    const long long y1 = std::min<long long>(static_cast<long long>(y) + height, table.height);
    if (x1 <= x0 || y1 <= y0) return;
    const RectJob job{&table, static_cast<int>(x0), static_cast<int>(y0),
                      static_cast<int>(x1 - x0)};
    RunBands(static_cast<int>(y1 - y0), PackRectRows, &job, bands);
}

void RepackRect(RemapTable& table, int x, int y, int width, int height) {
    RepackRect(table, x, y, width, height, BandOptions{});
}

// The width must match exactly because it is the row step, but fewer rows are fine: a 640 x 480
// packing serves 640 x 240, not 320 x 480.
bool PackedFor(const RemapTable& table, const RowRules& kinds, int inputWidth, int inputHeight,
               int width, int height) {
    const PackedEntries& p = table.packed;
    return p.current && p.kinds == kinds && p.inputWidth == inputWidth &&
           p.inputHeight == inputHeight && p.width == width && p.height >= height &&
           p.words.size() >= static_cast<std::size_t>(width) * height;
}

}  // namespace dewarping

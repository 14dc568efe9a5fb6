// The sampling rules a table entry can be read under, and which rule a pass
// applies to which output rows.
#pragma once

namespace dewarping {

// Named by how an entry is sampled; the passes say which views use which.
enum class SpanKind {
    // Whole pixels; the pair (0, 0) marks "no source" and, like any entry
    // outside the frame, gives black (composite views, double panorama).
    kNearestMarked,
    // 1/32 pixel; neighbours outside the frame clamp to its edge, input pixel
    // (0, 0) reads as black (composite views, double panorama).
    kBilinearClamped,
    // Whole pixels taken as they are: (0, 0) is a real sample, black only
    // outside the frame (wall panorama).
    kNearestRaw,
    // 1/32 pixel sampled only inside the inset window of integer parts
    // 1 .. size - 3, black elsewhere (wall panorama and its strip).
    kBilinearInset,
};

// Rows [0, stripRows) are read under `strip`, the rest under `cells`.
struct PassKinds {
    SpanKind strip = SpanKind::kNearestMarked;
    SpanKind cells = SpanKind::kNearestMarked;
    int stripRows = 0;

    SpanKind KindOfRow(int row) const { return row < stripRows ? strip : cells; }
    bool operator==(const PassKinds& o) const {
        return strip == o.strip && cells == o.cells && stripRows == o.stripRows;
    }
};

}  // namespace dewarping

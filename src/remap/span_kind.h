// The sampling rules a table entry can be read under, and which rule a pass
// applies to which output rows.
#pragma once

namespace dewarping {

enum class SpanKind {
    kNearest,       // composite and double panorama, whole pixels
    kBilinear,      // composite and double panorama, 1/32 pixel
    kWallNearest,   // wall panorama, raw whole pixels
    kWallBilinear,  // wall panorama, raw 1/32 pixel
};

// Rows [0, stripRows) are read under `strip`, the rest under `cells`.
struct PassKinds {
    SpanKind strip = SpanKind::kNearest;
    SpanKind cells = SpanKind::kNearest;
    int stripRows = 0;

    SpanKind KindOfRow(int row) const { return row < stripRows ? strip : cells; }
    bool operator==(const PassKinds& o) const {
        return strip == o.strip && cells == o.cells && stripRows == o.stripRows;
    }
};

}  // namespace dewarping

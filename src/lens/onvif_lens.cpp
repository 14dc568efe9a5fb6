/*
 * Turns a normalised lens description into a table record, checking first the values it divides or
 * scales by, then leaving the curve and ranges to ValidateLensRecord.
 */
#include "lens/onvif_lens.h"

#include <cmath>

namespace dewarping {

LensFault LensRecordFromOnvif(const OnvifLensDescription& description, int width, int height,
                              LensRecord& record) {
    const int n = description.pointCount;
    if (description.points == nullptr || n < 2 || n > kLensTableMaxPoints)
        return LensFault::kTableSize;
    if (!std::isfinite(description.xFactor) || !std::isfinite(description.offsetX) ||
        !std::isfinite(description.offsetY))
        return LensFault::kNotFinite;
    if (!(description.xFactor > 0)) return LensFault::kPixelFactor;
    if (width <= 0 || height <= 0) return LensFault::kRadius;

    const double w = width, h = height;
    const LensPoint& last = description.points[n - 1];
    if (!std::isfinite(last.radius) || !std::isfinite(last.angle)) return LensFault::kNotFinite;
    // Every radius is divided by this one below, so zero must stop here.
    if (!(last.radius > 0)) return LensFault::kTableOrder;
    LensRecord out = {};
    out.projection = kRecordTable;
    // With offset 0 and width 1920 this gives 959.5, midway between pixels 959 and 960.
    out.centerX = (description.offsetX + 1) * w / 2 - 0.5;
    out.centerY = (1 - description.offsetY) * h / 2 - 0.5;
    out.radius = last.radius * h / 2;
    // Halving this gives back the last angle exactly, so the table check cannot answer
    // kTableReach.
    out.fieldOfView = 2 * last.angle;
    out.pixelFactor = w / (h * description.xFactor);
    out.tablePoints = n;
    for (int i = 0; i < n; ++i) {
        out.table[i].angle = description.points[i].angle;
        out.table[i].radius = description.points[i].radius / last.radius;
    }
    const LensFault fault = ValidateLensRecord(out);
    // Assigned only on success, so a fault leaves the caller's record untouched.
    if (fault == LensFault::kNone) record = out;
    return fault;
}

}  // namespace dewarping

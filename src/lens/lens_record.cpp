#include "lens/lens_record.h"

#include <cmath>

namespace dewarping {
namespace {

constexpr double kDegree = 3.141592653589793 / 180;

bool Finite(double v) { return std::isfinite(v); }

// A leading sample at the origin is the implied origin itself.
int FirstSample(const LensRecord& record) {
    const LensPoint& p = record.table[0];
    return p.angle == 0 && p.radius == 0 ? 1 : 0;
}

LensFault CheckTable(const LensRecord& record) {
    if (record.tablePoints < 2 || record.tablePoints > kLensTableMaxPoints)
        return LensFault::kTableSize;
    for (int i = 0; i < record.tablePoints; ++i)
        if (!Finite(record.table[i].angle) || !Finite(record.table[i].radius))
            return LensFault::kNotFinite;
    double angle = 0, radius = 0;  // the origin
    for (int i = FirstSample(record); i < record.tablePoints; ++i) {
        const LensPoint& p = record.table[i];
        if (!(p.angle > angle && p.radius > radius && p.angle < 180)) return LensFault::kTableOrder;
        angle = p.angle;
        radius = p.radius;
    }
    if (angle < record.fieldOfView / 2) return LensFault::kTableReach;
    return LensFault::kNone;
}

// theta_d must increase strictly over the half field: its derivative, a
// polynomial of degree 4 in theta^2, is sampled densely and must stay
// positive (a derivative that dips below zero between two samples a
// 4096th of the field apart and recovers is not caught; such a lens would
// still be inverted consistently, by the bracketed solve).
LensFault CheckPolynomial(const LensRecord& record) {
    for (double k : record.k)
        if (!Finite(k)) return LensFault::kNotFinite;
    const double half = record.fieldOfView / 2 * kDegree;
    for (int i = 0; i < kPolynomialCheckSamples; ++i) {
        const double theta = half * i / (kPolynomialCheckSamples - 1);
        const double slope = RadialPolynomial::Slope(record.k, theta);
        if (!Finite(slope)) return LensFault::kNotFinite;
        if (!(slope > 0)) return LensFault::kNotMonotonic;
    }
    return LensFault::kNone;
}

}  // namespace

const char* LensFaultText(LensFault fault) {
    switch (fault) {
        case LensFault::kNone:
            return "a lens";
        case LensFault::kProjection:
            return "projection: not one of LENS_PROJECTION_EQUIDISTANT ... LENS_PROJECTION_TABLE (1 to 6)";
        case LensFault::kNotFinite:
            return "a field is not a finite number (centerX, centerY, radius, fieldOfView, pixelFactor, k or the table)";
        case LensFault::kCentre:
            return "centerX, centerY: beyond LENS_MAX_EXTENT (2^20) input pixels from the origin";
        case LensFault::kRadius:
            return "radius: not within (0, LENS_MAX_EXTENT] (2^20) input pixels";
        case LensFault::kFieldOfView:
            return "fieldOfView: outside (0, 360) degrees";
        case LensFault::kPixelFactor:
            return "pixelFactor: outside [1/16, 16]";
        case LensFault::kTableSize:
            return "tablePoints: a table needs 2 to 64 samples";
        case LensFault::kTableOrder:
            return "table: angle and radius must increase strictly from the origin, angles below 180 degrees";
        case LensFault::kTableReach:
            return "table: the last angle is short of fieldOfView / 2";
        case LensFault::kNotMonotonic:
            return "k: the polynomial must increase over the whole field of view";
        case LensFault::kLawReach:
            return "fieldOfView: the projection cannot reach fieldOfView / 2 (orthographic: at most 180 degrees)";
    }
    return "unknown fault";
}

namespace {

// Everything but the derived focal length.
LensFault CheckRecord(const LensRecord& record) {
    switch (record.projection) {
        case kRecordEquidistant:
        case kRecordEquisolid:
        case kRecordStereographic:
        case kRecordOrthographic:
        case kRecordPolynomial:
        case kRecordTable:
            break;
        default:
            return LensFault::kProjection;
    }
    if (!Finite(record.centerX) || !Finite(record.centerY) || !Finite(record.radius) ||
        !Finite(record.fieldOfView) || !Finite(record.pixelFactor))
        return LensFault::kNotFinite;
    if (std::fabs(record.centerX) > kLensMaxExtent || std::fabs(record.centerY) > kLensMaxExtent)
        return LensFault::kCentre;
    if (!(record.radius > 0 && record.radius <= kLensMaxExtent)) return LensFault::kRadius;
    if (!(record.fieldOfView > 0 && record.fieldOfView < 360)) return LensFault::kFieldOfView;
    if (!(record.pixelFactor >= kLensMinPixelFactor && record.pixelFactor <= kLensMaxPixelFactor))
        return LensFault::kPixelFactor;
    switch (record.projection) {
        case kRecordOrthographic:
            // sin(theta) turns back at 90 degrees: a wider field would see
            // two rays on each radius.
            return record.fieldOfView <= 180 ? LensFault::kNone : LensFault::kLawReach;
        case kRecordPolynomial:
            return CheckPolynomial(record);
        case kRecordTable:
            return CheckTable(record);
        default:
            return LensFault::kNone;
    }
}

// The lens of a checked record. Extreme values that pass every check (a
// field of a hair's breadth, coefficients near the top of the double range,
// table radii near the bottom) can still leave f infinite, zero or NaN: the
// record then reads as not finite.
LensFault BuildLens(const LensRecord& record, Lens& out) {
    out.circle.centerX = record.centerX;
    out.circle.centerY = record.centerY;
    out.circle.radius = record.radius;
    out.sphereRadius = 0;
    out.pixelFactor = record.pixelFactor;
    const double half = record.fieldOfView / 2 * kDegree;
    out.halfField = half;
    const double r = record.radius;
    switch (record.projection) {
        case kRecordEquidistant:
            out.projection = LensProjection::kEquidistant;
            out.focalLength = r / half;
            break;
        case kRecordEquisolid:
            out.projection = LensProjection::kEquisolid;
            out.focalLength = r / (2 * std::sin(half / 2));
            break;
        case kRecordStereographic:
            out.projection = LensProjection::kStereographic;
            out.focalLength = r / (2 * std::tan(half / 2));
            break;
        case kRecordOrthographic:
            out.projection = LensProjection::kOrthographic;
            out.focalLength = r / std::sin(half);
            break;
        case kRecordPolynomial:
            out.projection = LensProjection::kPolynomial;
            out.polynomial.Set(record.k, half);
            out.focalLength = r / out.polynomial.Radius(half);
            break;
        case kRecordTable: {
            out.projection = LensProjection::kTable;
            double angles[kLensTableMaxPoints], radii[kLensTableMaxPoints];
            int n = 0;
            for (int i = FirstSample(record); i < record.tablePoints; ++i, ++n) {
                angles[n] = record.table[i].angle * kDegree;
                radii[n] = record.table[i].radius;
            }
            out.table.Set(angles, radii, n);
            out.focalLength = r / out.table.Radius(half);
            break;
        }
    }
    const double f = out.focalLength;
    return Finite(f) && f > 0 ? LensFault::kNone : LensFault::kNotFinite;
}

}  // namespace

LensFault ValidateLensRecord(const LensRecord& record) {
    const LensFault fault = CheckRecord(record);
    if (fault != LensFault::kNone) return fault;
    Lens scratch;
    return BuildLens(record, scratch);
}

LensFault MakeLens(const LensRecord& record, Lens& lens) {
    LensFault fault = CheckRecord(record);
    if (fault != LensFault::kNone) return fault;
    Lens out;
    fault = BuildLens(record, out);
    if (fault == LensFault::kNone) lens = out;
    return fault;
}

}  // namespace dewarping

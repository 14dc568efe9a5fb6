// The lens record a host gives: a calibrated lens as numbers, and the checks
// that it can be a lens. LensRecord mirrors the public tagLens field for
// field (same names, order, units and projection values), so the public
// setter copies one into the other and calls ValidateLensRecord and MakeLens.
//
// Geometry (see docs/lenses.md): input positions in pixels with (x, y) the
// centre of pixel (x, y); the lens axis meets the input at (centerX,
// centerY). A ray at angle theta from the axis lands rho(theta) from the
// centre in the direction of its azimuth, stretched across by pixelFactor:
// input x = centerX + pixelFactor * rho cos(phi), y = centerY + rho sin(phi).
// The law's focal length f is whatever puts rho(fieldOfView / 2) at radius.
#pragma once

#include "lens/lens.h"
#include "lens/radial_curves.h"

namespace dewarping {

// Values of LensRecord::projection (public eLensProjection).
enum LensRecordProjection : int {
    kRecordEquidistant = 1,    // rho = f theta
    kRecordEquisolid = 2,      // rho = 2 f sin(theta / 2)
    kRecordStereographic = 3,  // rho = 2 f tan(theta / 2)
    kRecordOrthographic = 4,   // rho = f sin(theta); fieldOfView <= 180
    kRecordPolynomial = 5,  // rho = f theta (1 + k1 theta^2 + ... + k4 theta^8), theta in radians
    kRecordTable = 6,       // rho = f T(theta), T interpolating the table
};

// One sample of a table law (public tagLensPoint).
struct LensPoint {
    double angle;   // degrees from the axis, [0, 180)
    double radius;  // fraction of the record's radius (1 at fieldOfView / 2); any unit, see below
};

// Public tagLens.
struct LensRecord {
    int projection;      // LensRecordProjection
    double centerX;      // input pixels
    double centerY;      // input pixels
    double radius;       // input pixels at which rays at fieldOfView / 2 land, (0, kLensMaxExtent]
    double fieldOfView;  // degrees, (0, 360)
    double pixelFactor;  // horizontal input pixels per radial pixel, [1/16, 16]; 1: square
    double k[4];         // kRecordPolynomial: k1..k4, the fisheye calibration's coefficients
    int tablePoints;     // kRecordTable: samples in table, [2, kLensTableMaxPoints]
    // kRecordTable: samples, angle and radius both strictly increasing, from
    // the origin (which is implied; a first sample (0, 0) is allowed) to at
    // least fieldOfView / 2. The curve is scaled to pass through radius at
    // fieldOfView / 2, so radii given as fractions with 1 there are used as
    // they are, and radii in any other unit give the same lens.
    LensPoint table[kLensTableMaxPoints];
};

// Handwavey bounds that keep every derived position far inside float range
// and the remap table's fixed point: no frame is a million pixels across, and no
// sensor stretches its pixels sixteen times.
constexpr double kLensMaxExtent = 1 << 20;  // |centre|, radius, input pixels
constexpr double kLensMinPixelFactor = 1.0 / 16;
constexpr double kLensMaxPixelFactor = 16;

// Why a record is not a lens. The public interface answers every fault but
// kNone with RESULT_INVALID_LENS; the text names the reason.
enum class LensFault {
    kNone,
    kProjection,    // not one of LensRecordProjection
    kNotFinite,     // a NaN or infinity among the values the law reads
    kCentre,        // |centerX| or |centerY| beyond kLensMaxExtent
    kRadius,        // radius <= 0 or beyond kLensMaxExtent
    kFieldOfView,   // fieldOfView outside (0, 360) degrees
    kPixelFactor,   // pixelFactor outside [1/16, 16]
    kTableSize,     // tablePoints outside [2, kLensTableMaxPoints]
    kTableOrder,    // angle or radius not strictly increasing from the origin, or an angle >= 180
    kTableReach,    // the table ends before fieldOfView / 2
    kNotMonotonic,  // the polynomial's theta_d does not increase on [0, fieldOfView / 2]
    kLawReach,      // the law cannot reach the field of view (orthographic beyond 180 degrees)
};

const char* LensFaultText(LensFault fault);

// Checks a record; kNone when it is a lens.
LensFault ValidateLensRecord(const LensRecord& record);

// Validates the record and, when it is a lens, sets lens to it (f, half
// field, tables). Leaves lens alone otherwise.
LensFault MakeLens(const LensRecord& record, Lens& lens);

// Samples of the polynomial's derivative the monotonicity check takes over
// [0, fieldOfView / 2], both ends included.
constexpr int kPolynomialCheckSamples = 4096;

}  // namespace dewarping

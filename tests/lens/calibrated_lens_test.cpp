// The calibrated lenses: every law through the record that describes it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "lens/lens.h"
#include "lens/lens_record.h"

namespace dewarping {
namespace {

constexpr double kPiD = 3.141592653589793;
constexpr double kDegree = kPiD / 180;

LensRecord Record(int projection, double fieldOfView, double pixelFactor = 1) {
    LensRecord r = {};
    r.projection = projection;
    r.centerX = 1495.5;
    r.centerY = 1502.25;
    r.radius = 1420;
    r.fieldOfView = fieldOfView;
    r.pixelFactor = pixelFactor;
    return r;
}

LensRecord Polynomial(double fieldOfView, double k1, double k2, double k3, double k4) {
    LensRecord r = Record(kRecordPolynomial, fieldOfView);
    r.k[0] = k1;
    r.k[1] = k2;
    r.k[2] = k3;
    r.k[3] = k4;
    return r;
}

// Samples of an equisolid curve every step degrees up to end, as fractions
// of its value at half the field.
LensRecord EquisolidTable(double fieldOfView, double step, double end) {
    LensRecord r = Record(kRecordTable, fieldOfView);
    const double edge = std::sin(fieldOfView / 4 * kDegree);
    int n = 0;
    for (double a = step; a <= end + 1e-9; a += step, ++n)
        r.table[n] = {a, std::sin(a / 2 * kDegree) / edge};
    r.tablePoints = n;
    return r;
}

// Unevenly spaced samples with a sharp knee, where an unconstrained cubic
// spline would overshoot and turn back.
LensRecord KneeTable() {
    LensRecord r = Record(kRecordTable, 200);
    const LensPoint points[] = {{0, 0}, {10, 0.1}, {20, 0.2}, {30, 0.85}, {40, 0.9}, {100, 1.0}};
    r.tablePoints = 6;
    for (int i = 0; i < 6; ++i) r.table[i] = points[i];
    return r;
}

struct CalibratedCase {
    const char* name;
    LensRecord record;
};

const CalibratedCase kCases[] = {
    {"equidistant 190", Record(kRecordEquidistant, 190)},
    {"equidistant 100 anamorphic", Record(kRecordEquidistant, 100, 1920.0 / 1350)},
    {"equisolid 230", Record(kRecordEquisolid, 230)},
    {"equisolid 350", Record(kRecordEquisolid, 350)},
    {"stereographic 220", Record(kRecordStereographic, 220)},
    {"orthographic 170", Record(kRecordOrthographic, 170)},
    {"polynomial 200", Polynomial(200, -0.02, 0.003, -0.0005, 0.00003)},
    {"polynomial 185 anamorphic",
     [] {
         LensRecord r = Polynomial(185, 0.05, -0.01, 0.002, -0.0002);
         r.pixelFactor = 0.75;
         return r;
     }()},
    {"table equisolid 220", EquisolidTable(220, 10, 110)},
    {"table knee 200", KneeTable()},
};

class CalibratedLens : public ::testing::TestWithParam<CalibratedCase> {
protected:
    void SetUp() override {
        ASSERT_EQ(MakeLens(GetParam().record, lens), LensFault::kNone);
        half = GetParam().record.fieldOfView / 2 * kDegree;
    }
    Lens lens;
    double half = 0;
};

// The definition of f: the ray at half the field lands on the radius.
TEST_P(CalibratedLens, HalfFieldLandsOnTheRadius) {
    EXPECT_TRUE(IsCalibrated(lens.projection));
    EXPECT_NEAR(lens.Project(half), GetParam().record.radius, 1e-9 * GetParam().record.radius);
    EXPECT_NEAR(lens.Unproject(GetParam().record.radius), half, 1e-12);
}

// theta -> rho -> theta over the field and a fifth beyond it (where the law
// reaches that far), and rho -> theta -> rho over the circle and beyond.
// Both ways, and for negative angles, which mirror positive ones.
TEST_P(CalibratedLens, RoundTrips) {
    double limit = std::fmin(1.2 * half, 179.5 * kDegree);
    if (lens.projection == LensProjection::kOrthographic) limit = half;
    for (int i = 0; i <= 2000; ++i) {
        const double theta = limit * i / 2000;
        const double rho = lens.Project(theta);
        EXPECT_NEAR(lens.Unproject(rho), theta, 1e-9) << theta / kDegree;
        EXPECT_NEAR(lens.Unproject(-rho), -theta, 1e-9) << theta / kDegree;
        EXPECT_EQ(lens.Project(-theta), -rho);
    }
    const double reach = lens.Project(limit);
    for (int i = 0; i <= 2000; ++i) {
        const double rho = reach * i / 2000;
        EXPECT_NEAR(lens.Project(lens.Unproject(rho)), rho, 1e-9 * reach) << rho;
    }
}

// A NaN from a degenerate query stays NaN (and reads nothing outside the
// table); a degenerate ray lands on the centre.
TEST_P(CalibratedLens, NaNStaysNaN) {
    const double nan = std::nan("");
    EXPECT_TRUE(std::isnan(lens.Project(nan)));
    EXPECT_TRUE(std::isnan(lens.Unproject(nan)));
    double x, y;
    lens.RayToInput(nan, 0.0, 1.0, x, y);
    EXPECT_EQ(x, GetParam().record.centerX);
    EXPECT_EQ(y, GetParam().record.centerY);
}

// Strictly increasing from the axis, over the field and beyond it.
TEST_P(CalibratedLens, Monotonic) {
    const double limit = lens.projection == LensProjection::kOrthographic
                             ? half
                             : std::fmin(1.2 * half, 179.5 * kDegree);
    double previous = lens.Project(0.0);
    EXPECT_EQ(previous, 0.0);
    for (int i = 1; i <= 20000; ++i) {
        const double rho = lens.Project(limit * i / 20000);
        ASSERT_GT(rho, previous) << limit * i / 20000 / kDegree;
        previous = rho;
    }
}

// Rays land at Project(angle) in their azimuth, stretched across by the
// pixel factor (written out here from the record), and come back from there,
// over the whole field, behind the lens included where the field reaches.
TEST_P(CalibratedLens, RaysLandInTheirAzimuthAndComeBack) {
    const LensRecord& rec = GetParam().record;
    double x, y;
    lens.RayToInput(0.0, 0.0, 2.0, x, y);
    EXPECT_EQ(x, rec.centerX);
    EXPECT_EQ(y, rec.centerY);
    for (double theta = 0.37 * kDegree; theta < half; theta += 1.9 * kDegree) {
        for (double phi = 0; phi < 2 * kPiD; phi += 9.7 * kDegree) {
            const double length = 0.6;
            const double px = length * std::sin(theta) * std::cos(phi);
            const double py = length * std::sin(theta) * std::sin(phi);
            const double pz = length * std::cos(theta);
            lens.RayToInput(px, py, pz, x, y);
            const double rho = lens.Project(theta);
            EXPECT_NEAR(x, rec.centerX + rec.pixelFactor * rho * std::cos(phi), 1e-9 * rec.radius);
            EXPECT_NEAR(y, rec.centerY + rho * std::sin(phi), 1e-9 * rec.radius);
            const LensRay ray = lens.InputToRay(x, y);
            EXPECT_NEAR(ray.x, px / length, 1e-9) << theta / kDegree << " " << phi / kDegree;
            EXPECT_NEAR(ray.y, py / length, 1e-9) << theta / kDegree << " " << phi / kDegree;
            EXPECT_NEAR(ray.z, pz / length, 1e-9) << theta / kDegree << " " << phi / kDegree;
        }
    }
}

// The single-precision instance the builders may call takes the calibrated
// path too (not the built-in sphere), computing in double and rounding once.
TEST_P(CalibratedLens, SinglePrecisionRoundsTheDoubleResult) {
    for (double theta = 0; theta < half; theta += 3.3 * kDegree) {
        const float px = static_cast<float>(std::sin(theta)),
                    pz = static_cast<float>(std::cos(theta));
        float x, y;
        lens.RayToInput(px, 0.0f, pz, x, y);
        double xd, yd;
        lens.RayToInput<double>(px, 0.0, pz, xd, yd);
        EXPECT_EQ(x, static_cast<float>(xd));
        EXPECT_EQ(y, static_cast<float>(yd));
    }
}

INSTANTIATE_TEST_SUITE_P(Laws, CalibratedLens, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CalibratedCase>& info) {
                             std::string s = info.param.name;
                             for (char& ch : s)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return s;
                         });

// The closed forms by hand, at the record's radius R = 1420 and a field of
// 180 degrees: f = R / (pi / 2), R / (2 sin 45), R / (2 tan 45), R / sin 90,
// and the ray at 60 degrees at f pi / 3, 2 f sin 30 = f, 2 f tan 30, f sin 60.
TEST(CalibratedLensLaws, HandValues) {
    struct Hand {
        int projection;
        double focal;
        double at60;
    };
    const double R = 1420;
    const Hand hands[] = {
        {kRecordEquidistant, R / (kPiD / 2), R / (kPiD / 2) * kPiD / 3},
        {kRecordEquisolid, R / std::sqrt(2.0), R / std::sqrt(2.0)},
        {kRecordStereographic, R / 2, R / 2 * 2 / std::sqrt(3.0)},
        {kRecordOrthographic, R, R * std::sqrt(3.0) / 2},
    };
    for (const Hand& h : hands) {
        Lens lens;
        ASSERT_EQ(MakeLens(Record(h.projection, 180), lens), LensFault::kNone);
        EXPECT_NEAR(lens.focalLength, h.focal, 1e-9) << h.projection;
        EXPECT_NEAR(lens.Project(60 * kDegree), h.at60, 1e-9) << h.projection;
        EXPECT_NEAR(lens.Unproject(h.at60), 60 * kDegree, 1e-12) << h.projection;
    }
    // The orthographic rim: 90 degrees lands on the radius exactly, and
    // anything at or beyond it comes back as 90 degrees.
    Lens ortho;
    ASSERT_EQ(MakeLens(Record(kRecordOrthographic, 180), ortho), LensFault::kNone);
    EXPECT_EQ(ortho.Project(kPiD / 2), R);
    EXPECT_EQ(ortho.Project(2.0), R);
    EXPECT_EQ(ortho.Unproject(R), kPiD / 2);
    EXPECT_EQ(ortho.Unproject(R + 50), kPiD / 2);
}

// theta_d by hand: k1 = 0.1 alone, field 120 degrees. theta_d(pi / 3) =
// 1.0471975512 x (1 + 0.1 x 1.0966227112) = 1.1620356130, so
// f = 1420 / 1.1620356130 = 1221.9935294; 30 degrees (0.5235987756 rad) has
// theta_d = 0.5235987756 x 1.0274155678 = 0.5379535333, rho = 657.3757368.
TEST(CalibratedLensLaws, PolynomialByHand) {
    Lens lens;
    ASSERT_EQ(MakeLens(Polynomial(120, 0.1, 0, 0, 0), lens), LensFault::kNone);
    EXPECT_NEAR(lens.focalLength, 1221.9935294, 1e-6);
    EXPECT_NEAR(lens.Project(30 * kDegree), 657.3757368, 1e-6);
}

// The table passes through its samples, a straight-line table is the
// equidistant lens exactly, and a table sampled every 10 degrees from an
// equisolid lens follows that lens between the samples.
TEST(CalibratedLensLaws, TableInterpolation) {
    Lens knee;
    ASSERT_EQ(MakeLens(KneeTable(), knee), LensFault::kNone);
    const LensRecord kr = KneeTable();
    for (int i = 1; i < kr.tablePoints; ++i)
        EXPECT_NEAR(knee.Project(kr.table[i].angle * kDegree), kr.table[i].radius * kr.radius,
                    1e-9);

    LensRecord line = Record(kRecordTable, 190);
    line.tablePoints = 3;
    line.table[0] = {20, 20.0 / 95};
    line.table[1] = {65, 65.0 / 95};
    line.table[2] = {95, 1};
    Lens table, equidistant;
    ASSERT_EQ(MakeLens(line, table), LensFault::kNone);
    ASSERT_EQ(MakeLens(Record(kRecordEquidistant, 190), equidistant), LensFault::kNone);
    for (double theta = 0; theta < 120 * kDegree; theta += 0.7 * kDegree)
        EXPECT_NEAR(table.Project(theta), equidistant.Project(theta), 1e-9) << theta / kDegree;

    Lens sampled, exact;
    ASSERT_EQ(MakeLens(EquisolidTable(220, 10, 110), sampled), LensFault::kNone);
    ASSERT_EQ(MakeLens(Record(kRecordEquisolid, 220), exact), LensFault::kNone);
    double worst = 0;
    for (double theta = 0; theta <= 110 * kDegree; theta += 0.1 * kDegree)
        worst = std::fmax(worst, std::fabs(sampled.Project(theta) - exact.Project(theta)));
    EXPECT_LT(worst, 0.06);  // pixels, on a radius of 1420 (0.046 at the last interval)
}

// Every refused record, one field off a good one, with its fault.
TEST(LensRecordValidation, RefusedRecords) {
    const double nan = std::nan("");
    const double inf = INFINITY;
    struct Case {
        const char* name;
        LensRecord record;
        LensFault fault;
    };
    auto with = [](LensRecord r, auto change) {
        change(r);
        return r;
    };
    const LensRecord eq = Record(kRecordEquidistant, 190);
    const LensRecord poly = Polynomial(200, -0.02, 0.003, -0.0005, 0.00003);
    const LensRecord table = EquisolidTable(220, 10, 110);
    const Case cases[] = {
        {"good equidistant", eq, LensFault::kNone},
        {"good polynomial", poly, LensFault::kNone},
        {"good table", table, LensFault::kNone},
        {"coefficients ignored by a closed form", with(eq, [&](LensRecord& r) { r.k[0] = nan; }),
         LensFault::kNone},
        {"table ignored by a closed form", with(eq, [](LensRecord& r) { r.tablePoints = -3; }),
         LensFault::kNone},
        {"orthographic 180", Record(kRecordOrthographic, 180), LensFault::kNone},
        {"table with the origin given", with(KneeTable(), [](LensRecord&) {}), LensFault::kNone},
        {"factor 1/16", Record(kRecordEquisolid, 180, 1.0 / 16), LensFault::kNone},
        {"projection 0", with(eq, [](LensRecord& r) { r.projection = 0; }), LensFault::kProjection},
        {"projection 7", with(eq, [](LensRecord& r) { r.projection = 7; }), LensFault::kProjection},
        {"centre x NaN", with(eq, [&](LensRecord& r) { r.centerX = nan; }), LensFault::kNotFinite},
        {"centre y infinite", with(eq, [&](LensRecord& r) { r.centerY = -inf; }),
         LensFault::kNotFinite},
        {"radius NaN", with(eq, [&](LensRecord& r) { r.radius = nan; }), LensFault::kNotFinite},
        {"field NaN", with(eq, [&](LensRecord& r) { r.fieldOfView = nan; }), LensFault::kNotFinite},
        {"factor infinite", with(eq, [&](LensRecord& r) { r.pixelFactor = inf; }),
         LensFault::kNotFinite},
        {"k3 NaN", with(poly, [&](LensRecord& r) { r.k[2] = nan; }), LensFault::kNotFinite},
        {"table sample NaN", with(table, [&](LensRecord& r) { r.table[3].radius = nan; }),
         LensFault::kNotFinite},
        {"k4 overflowing", Polynomial(200, 0, 0, 0, 1e308), LensFault::kNotFinite},
        {"field too narrow for f", Record(kRecordStereographic, 1e-310), LensFault::kNotFinite},
        {"table radii too small for f",
         with(Record(kRecordTable, 100),
              [](LensRecord& r) {
                  r.tablePoints = 2;
                  r.table[0] = {20, 1e-311};
                  r.table[1] = {50, 2e-311};
              }),
         LensFault::kNotFinite},
        {"centre far out", with(eq, [](LensRecord& r) { r.centerX = 2e6; }), LensFault::kCentre},
        {"radius 0", with(eq, [](LensRecord& r) { r.radius = 0; }), LensFault::kRadius},
        {"radius negative", with(eq, [](LensRecord& r) { r.radius = -100; }), LensFault::kRadius},
        {"radius huge", with(eq, [](LensRecord& r) { r.radius = 2e6; }), LensFault::kRadius},
        {"field 0", Record(kRecordEquidistant, 0), LensFault::kFieldOfView},
        {"field negative", Record(kRecordEquidistant, -90), LensFault::kFieldOfView},
        {"field 360", Record(kRecordEquisolid, 360), LensFault::kFieldOfView},
        {"field 400", Record(kRecordStereographic, 400), LensFault::kFieldOfView},
        {"factor 0", Record(kRecordEquidistant, 190, 0), LensFault::kPixelFactor},
        {"factor negative", Record(kRecordEquidistant, 190, -1), LensFault::kPixelFactor},
        {"factor 17", Record(kRecordEquidistant, 190, 17), LensFault::kPixelFactor},
        {"orthographic 181", Record(kRecordOrthographic, 181), LensFault::kLawReach},
        {"polynomial turning back", Polynomial(180, -0.5, 0, 0, 0), LensFault::kNotMonotonic},
        // Increasing up to 150 degrees, turning only in the last few.
        {"polynomial turning late", Polynomial(190, 0, 0, 0, -0.0035), LensFault::kNotMonotonic},
        {"table of 1", with(table, [](LensRecord& r) { r.tablePoints = 1; }),
         LensFault::kTableSize},
        {"table of 0", with(table, [](LensRecord& r) { r.tablePoints = 0; }),
         LensFault::kTableSize},
        {"table of 65", with(table, [](LensRecord& r) { r.tablePoints = 65; }),
         LensFault::kTableSize},
        {"table angle repeated",
         with(table, [](LensRecord& r) { r.table[4].angle = r.table[3].angle; }),
         LensFault::kTableOrder},
        {"table radius repeated",
         with(table, [](LensRecord& r) { r.table[4].radius = r.table[3].radius; }),
         LensFault::kTableOrder},
        {"table radius falling", with(table, [](LensRecord& r) { r.table[4].radius = 0.1; }),
         LensFault::kTableOrder},
        {"table first radius negative",
         with(table, [](LensRecord& r) { r.table[0].radius = -0.01; }), LensFault::kTableOrder},
        {"table off the origin at 0",
         with(table,
              [](LensRecord& r) {
                  r.table[0] = {0, 0.05};
              }),
         LensFault::kTableOrder},
        {"table angle 180",
         with(Record(kRecordTable, 100),
              [](LensRecord& r) {
                  r.tablePoints = 2;
                  r.table[0] = {50, 0.5};
                  r.table[1] = {180, 1};
              }),
         LensFault::kTableOrder},
        {"table short of the field", with(table, [](LensRecord& r) { r.fieldOfView = 222; }),
         LensFault::kTableReach},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ValidateLensRecord(c.record), c.fault) << c.name;
        Lens lens;
        lens.sphereRadius = 123;
        EXPECT_EQ(MakeLens(c.record, lens), c.fault) << c.name;
        if (c.fault != LensFault::kNone) {
            EXPECT_EQ(lens.sphereRadius, 123)
                << c.name << ": a refused record leaves the lens alone";
            EXPECT_EQ(lens.projection, LensProjection::kSphereStereographic) << c.name;
        }
        EXPECT_NE(std::string(LensFaultText(c.fault)), "unknown fault") << c.name;
    }
}

}  // namespace
}  // namespace dewarping

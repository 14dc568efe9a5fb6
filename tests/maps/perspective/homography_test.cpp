/*
 * Checks the homography fit and the 3x3 inverse by their results: known matrices, corners mapped
 * back through the fit, and a product with the inverse. Each fit takes four x, y pairs as source,
 * then the nine-element row-major output, then four target pairs, so the output sits between the
 * two inputs. Outputs are filled with a marker before calls expected to fail, which shows whether
 * a refusal wrote anything. The last test runs the same fits singly and as one batch and compares
 * them exactly.
 */
#include "maps/perspective/homography.h"

#include <gtest/gtest.h>

namespace dewarping {
namespace {

// Maps a point through h and divides by the third homogeneous coordinate. A point for which w is
// zero has no finite image, so callers pass only points where it is not.
void Apply(const double* h, double x, double y, double& ox, double& oy) {
    const double w = h[6] * x + h[7] * y + h[8];
    ox = (h[0] * x + h[1] * y + h[2]) / w;
    oy = (h[3] * x + h[4] * y + h[5]) / w;
}

TEST(EstimateHomography, EqualPointsGiveIdentity) {
    const float p[8] = {0, 0, 32, 0, 0, 32, 32, 32};
    double h[9];
    ASSERT_TRUE(EstimateHomography(p, h, p));
    const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(h[i], id[i], 1e-12) << i;
}

TEST(EstimateHomography, TranslationOfASquare) {
    const float p[8] = {0, 0, 32, 0, 0, 32, 32, 32};
    const float d[8] = {10, 5, 42, 5, 10, 37, 42, 37};
    double h[9];
    ASSERT_TRUE(EstimateHomography(p, h, d));
    // Row-major order puts the shift in elements 2 and 5: the corner (0, 0) goes to (10, 5) and
    // (32, 32) to (42, 37).
    const double t[9] = {1, 0, 10, 0, 1, 5, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(h[i], t[i], 1e-12) << i;
}

TEST(EstimateHomography, SquareOntoTrapezoidHitsEveryCorner) {
    const float p[8] = {100, 200, 164, 200, 100, 264, 164, 264};
    // Not a parallelogram: the x values of opposite corners sum to 51.5 and 80.25. An affine map
    // cannot reach it, so the fit needs nonzero h[6] or h[7].
    const float d[8] = {-3.5f, 0, 70.25f, 4, 10, 50, 55, 48};
    double h[9];
    ASSERT_TRUE(EstimateHomography(p, h, d));
    // A homography is defined only up to scale; the exact comparison pins the scale that makes the
    // last element 1.
    EXPECT_EQ(h[8], 1.0);
    for (int i = 0; i < 4; ++i) {
        double x, y;
        Apply(h, p[2 * i], p[2 * i + 1], x, y);
        EXPECT_NEAR(x, d[2 * i], 1e-9) << i;
        EXPECT_NEAR(y, d[2 * i + 1], 1e-9) << i;
    }
}

TEST(EstimateHomography, DegeneratePointsLeaveTheMatrixAndReportFailure) {
    const float square[8] = {0, 0, 32, 0, 0, 32, 32, 32};
    const float sameX[8] = {5, 0, 5, 10, 5, 20, 5, 30};
    const float samePoint[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    // Each degenerate set is tried as source and as target, since either side alone must make the
    // fit fail.
    for (const float* bad : {sameX, samePoint}) {
        double h[9];
        for (double& e : h) e = 1234.5;
        EXPECT_FALSE(EstimateHomography(bad, h, square));
        EXPECT_FALSE(EstimateHomography(square, h, bad));
        for (double e : h) EXPECT_EQ(e, 1234.5);
    }
}

TEST(InvertMatrix3, InvertsAndRefusesSingular) {
    // The determinant is 2 * 12 + 1 * 1 = 25, well away from singular.
    const double a[9] = {2, 0, 1, 1, 3, 0, 0, 1, 4};
    double inv[9];
    ASSERT_EQ(InvertMatrix3(a, inv), 0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += a[r * 3 + k] * inv[k * 3 + c];
            EXPECT_NEAR(s, r == c ? 1 : 0, 1e-15);
        }
    // The second row is twice the first, so the determinant is exactly zero in doubles too.
    const double singular[9] = {1, 2, 3, 2, 4, 6, 0, 1, 1};
    double marker[9];
    for (double& e : marker) e = -7;
    // The return value is a status, 0 for success and 1 for singular, the reverse of the fit's
    // bool.
    EXPECT_EQ(InvertMatrix3(singular, marker), 1);
    for (double e : marker) EXPECT_EQ(e, -7);
}

// Fits made together equal the fits made alone, bit for bit, and a
// degenerate one among them fails alone, leaving its matrix as it was.
TEST(EstimateHomography, BatchEqualsOneAtATime) {
    const float target[8] = {0, 0, 32, 0, 0, 32, 32, 32};
    const float sources[kHomographyBatch][8] = {
        {100.f, 200.f, 131.5f, 201.f, 99.f, 232.f, 130.f, 233.5f},
        {5.f, 5.f, 5.f, 5.f, 5.f, 5.f, 5.f, 5.f},  // no spread
        {-40.f, 12.f, -8.f, 10.5f, -41.f, 45.f, -7.f, 44.f},
        {600.f, 400.f, 640.f, 405.f, 598.f, 431.f, 637.f, 440.f},
    };
    double alone[kHomographyBatch][9];
    bool aloneOk[kHomographyBatch];
    for (int b = 0; b < kHomographyBatch; ++b) {
        // The degenerate fit writes nothing, so without this fill the comparison below would read
        // uninitialized values.
        for (double& e : alone[b]) e = -7;
        aloneOk[b] = EstimateHomography(sources[b], alone[b], target);
    }
    double together[kHomographyBatch][9];
    const float* s[kHomographyBatch];
    const float* t[kHomographyBatch];
    double* h[kHomographyBatch];
    bool ok[kHomographyBatch];
    for (int b = 0; b < kHomographyBatch; ++b) {
        for (double& e : together[b]) e = -7;
        s[b] = sources[b];
        t[b] = target;
        h[b] = together[b];
    }
    EstimateHomographies(kHomographyBatch, s, t, h, ok);
    EXPECT_FALSE(aloneOk[1]);
    for (int b = 0; b < kHomographyBatch; ++b) {
        EXPECT_EQ(ok[b], aloneOk[b]) << b;
        for (int k = 0; k < 9; ++k) EXPECT_EQ(together[b][k], alone[b][k]) << b << " " << k;
    }
    // Equality with the single fit does not show that the matrix was left alone; the marker does.
    EXPECT_EQ(together[1][0], -7.0);
}

}  // namespace
}  // namespace dewarping

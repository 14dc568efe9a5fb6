/*
 * Checks the 3 x 3 matrix helpers on small inputs with known answers. EstimateHomography takes
 * four source points, the matrix to fill and four target points, and reports success as a bool;
 * InvertMatrix3 returns 0 for success and 1 for a singular matrix. Both must leave the output
 * array as it was when they fail, which the tests see by filling it with a marker value first.
 */
#include "maps/perspective/homography.h"

#include <gtest/gtest.h>

namespace dewarping {
namespace {

// h is row-major, and dividing by w makes the mapping projective. For the pure translation tested
// below w is 1, so (32, 0) goes to (42, 5).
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
    const double t[9] = {1, 0, 10, 0, 1, 5, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(h[i], t[i], 1e-12) << i;
}

TEST(EstimateHomography, SquareOntoTrapezoidHitsEveryCorner) {
    const float p[8] = {100, 200, 164, 200, 100, 264, 164, 264};
    const float d[8] = {-3.5f, 0, 70.25f, 4, 10, 50, 55, 48};
    double h[9];
    ASSERT_TRUE(EstimateHomography(p, h, d));
    // The scale of a homography is free; fixing the last element at exactly 1 makes the matrix
    // unique.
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
    for (const float* bad : {sameX, samePoint}) {
        double h[9];
        for (double& e : h) e = 1234.5;
        EXPECT_FALSE(EstimateHomography(bad, h, square));
        // Points on one line fail as target as well as source, since no invertible mapping joins
        // them to a square.
        EXPECT_FALSE(EstimateHomography(square, h, bad));
        for (double e : h) EXPECT_EQ(e, 1234.5);
    }
}

TEST(InvertMatrix3, InvertsAndRefusesSingular) {
    const double a[9] = {2, 0, 1, 1, 3, 0, 0, 1, 4};
    double inv[9];
    ASSERT_EQ(InvertMatrix3(a, inv), 0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += a[r * 3 + k] * inv[k * 3 + c];
            EXPECT_NEAR(s, r == c ? 1 : 0, 1e-15);
        }
    // The second row is twice the first, so the determinant is exactly 0.
    const double singular[9] = {1, 2, 3, 2, 4, 6, 0, 1, 1};
    double marker[9];
    for (double& e : marker) e = -7;
    EXPECT_EQ(InvertMatrix3(singular, marker), 1);
    for (double e : marker) EXPECT_EQ(e, -7);
}

}  // namespace
}  // namespace dewarping

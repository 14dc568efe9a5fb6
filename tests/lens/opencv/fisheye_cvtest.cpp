// OpenCV's fisheye camera model as an outside oracle for the polynomial
// lens: cv::fisheye::distortPoints maps normalised pinhole coordinates
// (x / z, y / z) through theta_d = theta (1 + k1 theta^2 + ... + k4 theta^8)
// to pixels u = fx theta_d x / r + cx, v = fy theta_d y / r + cy, which is
// our polynomial lens with centre (cx, cy), pixel factor fx / fy and radius
// fy theta_d(fieldOfView / 2). Its pinhole coordinates reach only rays in
// front of the lens, so the comparison stays below 90 degrees.
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <vector>

#include "lens/lens_record.h"

namespace dewarping {
namespace {

constexpr double kDegree = 3.141592653589793 / 180;

struct Calibration {
    double fx, fy, cx, cy;
    double k[4];
    double fieldOfView;  // degrees
};

// Coefficients of the size a fisheye calibration gives: a near-equidistant
// 190-degree lens, and a strongly compressed 200-degree one.
const Calibration kCalibrations[] = {
    {812.3, 809.7, 1279.4, 961.8, {0.0532, -0.0187, 0.0069, -0.0011}, 190},
    {640.0, 640.0, 959.5, 539.5, {-0.045, 0.012, -0.004, 0.0003}, 200},
};

double ThetaD(const double (&k)[4], double t) {
    const double t2 = t * t;
    return t * (1 + k[0] * t2 + k[1] * t2 * t2 + k[2] * t2 * t2 * t2 + k[3] * t2 * t2 * t2 * t2);
}

TEST(FisheyeOracle, PolynomialLensAgreesWithOpenCv) {
    for (const Calibration& c : kCalibrations) {
        LensRecord record = {};
        record.projection = kRecordPolynomial;
        record.centerX = c.cx;
        record.centerY = c.cy;
        record.fieldOfView = c.fieldOfView;
        record.radius = c.fy * ThetaD(c.k, c.fieldOfView / 2 * kDegree);
        record.pixelFactor = c.fx / c.fy;
        for (int i = 0; i < 4; ++i) record.k[i] = c.k[i];
        Lens lens;
        ASSERT_EQ(MakeLens(record, lens), LensFault::kNone);

        std::vector<cv::Point2d> pinhole;
        std::vector<LensRay> rays;
        for (double theta = 0.5 * kDegree; theta < 85 * kDegree; theta += 2.9 * kDegree) {
            for (double phi = 0; phi < 360 * kDegree; phi += 17.3 * kDegree) {
                const LensRay ray = {std::sin(theta) * std::cos(phi),
                                     std::sin(theta) * std::sin(phi), std::cos(theta)};
                rays.push_back(ray);
                pinhole.emplace_back(ray.x / ray.z, ray.y / ray.z);
            }
        }
        const cv::Matx33d K(c.fx, 0, c.cx, 0, c.fy, c.cy, 0, 0, 1);
        const cv::Vec4d D(c.k[0], c.k[1], c.k[2], c.k[3]);
        std::vector<cv::Point2d> pixels, back;
        cv::fisheye::distortPoints(pinhole, pixels, K, D);
        cv::fisheye::undistortPoints(
            pixels, back, K, D, cv::noArray(), cv::noArray(),
            cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 50, 1e-14));
        size_t compared = 0;
        for (size_t i = 0; i < rays.size(); ++i) {
            double x, y;
            lens.RayToInput(rays[i].x, rays[i].y, rays[i].z, x, y);
            EXPECT_NEAR(x, pixels[i].x, 1e-8) << i;
            EXPECT_NEAR(y, pixels[i].y, 1e-8) << i;
            // Our inverse gives the ray back, and agrees with OpenCV's
            // iterative one where that applies (it caps theta_d at 90
            // degrees, so it misreads the rim of a lens whose theta_d
            // passes that).
            const LensRay r = lens.InputToRay(pixels[i].x, pixels[i].y);
            EXPECT_NEAR(r.x, rays[i].x, 1e-9) << i;
            EXPECT_NEAR(r.y, rays[i].y, 1e-9) << i;
            EXPECT_NEAR(r.z, rays[i].z, 1e-9) << i;
            if (ThetaD(c.k, std::acos(rays[i].z)) < 89 * kDegree) {
                EXPECT_NEAR(r.x / r.z, back[i].x, 1e-8 * (1 + std::fabs(back[i].x))) << i;
                EXPECT_NEAR(r.y / r.z, back[i].y, 1e-8 * (1 + std::fabs(back[i].y))) << i;
                ++compared;
            }
        }
        EXPECT_GT(compared, rays.size() * 3 / 4);
    }
}

}  // namespace
}  // namespace dewarping

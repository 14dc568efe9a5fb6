// The two radial laws of a calibrated lens that have no closed inverse: the
// odd polynomial of the fisheye calibration model and a measured table. Both
// map the angle theta of a ray from the axis (radians) to a distance from the
// centre in the curve's own units; the lens scales that by its focal length.
//
// Each is modelled on [0, end] (the polynomial up to half the field of view,
// the table up to its last sample) and continued beyond it along the tangent
// at the end, so that forward and inverse stay defined, strictly increasing
// and exact inverses of each other for any angle; negative angles mirror
// positive ones. All double precision, evaluated at configuration time.
#pragma once

namespace dewarping {

// Most samples a lens table holds (the origin, always implied, not counted).
constexpr int kLensTableMaxPoints = 64;

// theta_d = theta (1 + k1 theta^2 + k2 theta^4 + k3 theta^6 + k4 theta^8), as
// the fisheye calibration of OpenCV writes it. Set() requires theta_d to
// increase strictly on [0, end] (the record validation checks it first).
class RadialPolynomial {
public:
    void Set(const double (&k)[4], double end);

    double Radius(double theta) const;  // theta_d
    double Angle(double radius) const;  // the theta whose theta_d is radius

    // d theta_d / d theta, a polynomial in theta^2.
    static double Slope(const double (&k)[4], double theta);

private:
    static double Value(const double (&k)[4], double theta);

    double k_[4] = {0, 0, 0, 0};
    double end_ = 0;       // radians
    double endValue_ = 0;  // theta_d(end)
    double endSlope_ = 1;  // theta_d'(end), > 0
};

// A monotone cubic Hermite curve through the origin and the given samples
// (Fritsch and Carlson): the tangent at each sample is the slope of the
// parabola through it and its neighbours; at the origin that of the odd
// cubic through the first two samples (the law is odd in theta), at the last
// sample that of the one-sided parabola, or either end interval's secant
// where those fall or are flat. Then each interval's pair of tangents is
// scaled into the circle
// alpha^2 + beta^2 <= 9 of the secant, which keeps the curve increasing
// between increasing samples. Samples reproducing a straight line give that
// line exactly.
class RadialTable {
public:
    // count samples (1..kLensTableMaxPoints), angles in radians and radii
    // both strictly increasing from above zero.
    void Set(const double* angles, const double* radii, int count);

    double Radius(double theta) const;
    double Angle(double radius) const;

    double End() const { return theta_[count_]; }

private:
    // Position within interval i at parameter t in [0, 1], and its derivative
    // with respect to t.
    double Hermite(int i, double t) const;
    double HermiteSlope(int i, double t) const;

    int count_ = 0;  // intervals; the nodes are 0..count_, node 0 the origin
    double theta_[kLensTableMaxPoints + 1] = {};
    double radius_[kLensTableMaxPoints + 1] = {};
    double slope_[kLensTableMaxPoints + 1] = {};  // d radius / d theta at each node
};

}  // namespace dewarping

#include "lens/radial_curves.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace dewarping {
namespace {

// Solves g(x) = target for x in [lo, hi], where g increases strictly and
// g(lo) <= target <= g(hi): Newton steps from the guess, each replaced by
// a bisection of the bracket where it would leave it. The bracket shrinks
// every step, so the solve ends even where g is flat.
template <typename Value, typename Slope>
double SolveIncreasing(Value g, Slope slope, double target, double lo, double hi, double x) {
    x = std::min(std::max(x, lo), hi);
    for (int i = 0; i < 200; ++i) {
        const double e = g(x) - target;
        if (e == 0) return x;
        if (e > 0)
            hi = x;
        else
            lo = x;
        const double d = slope(x);
        double next = d > 0 ? x - e / d : lo;
        if (!(next > lo && next < hi)) next = lo + (hi - lo) / 2;
        if (next == x || hi - lo <= 4e-16 * std::fmax(1.0, std::fabs(x))) return next;
        x = next;
    }
    return x;
}

}  // namespace

double RadialPolynomial::Value(const double (&k)[4], double theta) {
    const double t2 = theta * theta;
    return theta * (1 + t2 * (k[0] + t2 * (k[1] + t2 * (k[2] + t2 * k[3]))));
}

double RadialPolynomial::Slope(const double (&k)[4], double theta) {
    const double t2 = theta * theta;
    return 1 + t2 * (3 * k[0] + t2 * (5 * k[1] + t2 * (7 * k[2] + t2 * 9 * k[3])));
}

void RadialPolynomial::Set(const double (&k)[4], double end) {
    std::copy(k, k + 4, k_);
    end_ = end;
    endValue_ = Value(k_, end);
    endSlope_ = Slope(k_, end);
    assert(endSlope_ > 0 && endValue_ > 0);
}

double RadialPolynomial::Radius(double theta) const {
    const double a = std::fabs(theta);
    const double r = a <= end_ ? Value(k_, a) : endValue_ + endSlope_ * (a - end_);
    return std::copysign(r, theta);
}

double RadialPolynomial::Angle(double radius) const {
    const double r = std::fabs(radius);
    double theta;
    if (!(r < endValue_)) {  // NaN too: it stays NaN
        theta = end_ + (r - endValue_) / endSlope_;
    } else {
        theta = SolveIncreasing([this](double t) { return Value(k_, t); },
                                [this](double t) { return Slope(k_, t); }, r, 0, end_, r);
    }
    return std::copysign(theta, radius);
}

void RadialTable::Set(const double* angles, const double* radii, int count) {
    assert(count >= 1 && count <= kLensTableMaxPoints);
    count_ = count;
    theta_[0] = 0;
    radius_[0] = 0;
    for (int i = 0; i < count; ++i) {
        theta_[i + 1] = angles[i];
        radius_[i + 1] = radii[i];
    }
    // Interval widths h and secants s.
    double h[kLensTableMaxPoints], s[kLensTableMaxPoints];
    for (int i = 0; i < count_; ++i) {
        h[i] = theta_[i + 1] - theta_[i];
        s[i] = (radius_[i + 1] - radius_[i]) / h[i];
    }
    if (count_ == 1) {
        slope_[0] = slope_[1] = s[0];
        return;
    }
    // Interior nodes: the slope of the parabola through the node and its two
    // neighbours, a weighted mean of two positive secants.
    for (int i = 1; i < count_; ++i)
        slope_[i] = (h[i] * s[i - 1] + h[i - 1] * s[i]) / (h[i - 1] + h[i]);
    // The origin: a lens's law is odd in theta, so the curve through the
    // origin and the first two samples is the odd cubic a theta + b theta^3,
    // whose slope a there is exact to third order. The far end: the one-sided
    // parabola through the last three nodes.
    const int n = count_;
    const double t1 = theta_[1], t2 = theta_[2], r1 = radius_[1], r2 = radius_[2];
    const double first = (r1 * t2 * t2 * t2 - r2 * t1 * t1 * t1) / (t1 * t2 * (t2 * t2 - t1 * t1));
    const double last =
        ((2 * h[n - 1] + h[n - 2]) * s[n - 1] - h[n - 1] * s[n - 2]) / (h[n - 1] + h[n - 2]);
    slope_[0] = first > 0 ? first : s[0];  // the secant where the cubic turns
    slope_[n] = last > 0 ? last : s[n - 1];
    // Fritsch-Carlson: keep (alpha, beta) = tangents / secant of every
    // interval within the circle of radius 3, scaling both down where not.
    for (int i = 0; i < count_; ++i) {
        const double a = slope_[i] / s[i];
        const double b = slope_[i + 1] / s[i];
        const double q = a * a + b * b;
        if (q > 9) {
            const double tau = 3 / std::sqrt(q);
            slope_[i] = tau * a * s[i];
            slope_[i + 1] = tau * b * s[i];
        }
    }
}

double RadialTable::Hermite(int i, double t) const {
    const double h = theta_[i + 1] - theta_[i];
    const double t2 = t * t, t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * radius_[i] + (t3 - 2 * t2 + t) * h * slope_[i] +
           (3 * t2 - 2 * t3) * radius_[i + 1] + (t3 - t2) * h * slope_[i + 1];
}

double RadialTable::HermiteSlope(int i, double t) const {
    const double h = theta_[i + 1] - theta_[i];
    const double t2 = t * t;
    return (6 * t2 - 6 * t) * radius_[i] + (3 * t2 - 4 * t + 1) * h * slope_[i] +
           (6 * t - 6 * t2) * radius_[i + 1] + (3 * t2 - 2 * t) * h * slope_[i + 1];
}

double RadialTable::Radius(double theta) const {
    const double a = std::fabs(theta);
    double r;
    if (!(a < theta_[count_])) {  // NaN too: it stays NaN, never indexes
        r = radius_[count_] + slope_[count_] * (a - theta_[count_]);
    } else {
        // The interval [theta_[i], theta_[i + 1]) holding a.
        const int i =
            static_cast<int>(std::upper_bound(theta_, theta_ + count_ + 1, a) - theta_) - 1;
        r = Hermite(i, (a - theta_[i]) / (theta_[i + 1] - theta_[i]));
    }
    return std::copysign(r, theta);
}

double RadialTable::Angle(double radius) const {
    const double r = std::fabs(radius);
    double theta;
    if (!(r < radius_[count_])) {  // NaN too
        theta = theta_[count_] + (r - radius_[count_]) / slope_[count_];
    } else {
        const int i =
            static_cast<int>(std::upper_bound(radius_, radius_ + count_ + 1, r) - radius_) - 1;
        const double h = theta_[i + 1] - theta_[i];
        const double guess = (r - radius_[i]) / (radius_[i + 1] - radius_[i]);
        const double t =
            SolveIncreasing([this, i](double u) { return Hermite(i, u); },
                            [this, i](double u) { return HermiteSlope(i, u); }, r, 0, 1, guess);
        theta = theta_[i] + t * h;
    }
    return std::copysign(theta, radius);
}

}  // namespace dewarping

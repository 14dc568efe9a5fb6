// Classical Jacobi eigenvalue iteration for a symmetric 9 x 9 matrix.
//
// Each step annihilates the largest off-diagonal element A[k][l] (k < l) with
// a plane rotation in the (k, l) plane, accumulating the rotations into V.
// Two index caches make the pivot search cheap: for every row the column of
// its largest element right of the diagonal, for every column the row of its
// largest element above it. Only the strict upper triangle is ever touched;
// the eigenvalues are tracked in W, which starts as the diagonal.
#include "maps/perspective/jacobi_eigen.h"

#include <cmath>
#include <initializer_list>

namespace dewarping {
namespace {

constexpr int kN = kEigenSize;
constexpr int kMaxRotations = kN * kN * 30;
constexpr double kEpsilon = 2.220446049250313e-16;

// sqrt(a^2 + b^2) without overflow for large operands.
double Hypot(double a, double b) {
    const double fa = std::fabs(a);
    const double fb = std::fabs(b);
    if (fa > fb) {
        const double r = b / a;
        return fa * std::sqrt(1.0 + r * r);
    }
    if (fb != 0.0) {
        const double r = a / b;
        return fb * std::sqrt(1.0 + r * r);
    }
    return 0.0;
}

// Column of the largest |A[k][m]|, m in k+1 .. n-1; the lowest index on ties.
int RowMax(const double* a, int k) {
    int best = k + 1;
    for (int m = k + 2; m < kN; ++m) {
        if (std::fabs(a[k * kN + m]) > std::fabs(a[k * kN + best])) best = m;
    }
    return best;
}

// Row of the largest |A[m][k]|, m in 0 .. k-1; the lowest index on ties.
int ColMax(const double* a, int k) {
    int best = 0;
    for (int m = 1; m < k; ++m) {
        if (std::fabs(a[m * kN + k]) > std::fabs(a[best * kN + k])) best = m;
    }
    return best;
}

void Rotate(double& x, double& y, double c, double s) {
    const double a = x;
    const double b = y;
    x = a * c - b * s;
    y = a * s + b * c;
}

}  // namespace

void JacobiEigen(double* a, double* v, double* w) {
    if (v) {
        for (int i = 0; i < kN * kN; ++i) v[i] = 0.0;
        for (int i = 0; i < kN; ++i) v[i * kN + i] = 1.0;
    }
    for (int k = 0; k < kN; ++k) w[k] = a[k * kN + k];

    int rowMax[kN] = {};
    int colMax[kN] = {};
    for (int k = 0; k < kN - 1; ++k) rowMax[k] = RowMax(a, k);
    for (int k = 1; k < kN; ++k) colMax[k] = ColMax(a, k);

    for (int iter = 0; iter < kMaxRotations; ++iter) {
        int k = 0;
        double best = std::fabs(a[rowMax[0]]);
        for (int i = 1; i < kN - 1; ++i) {
            const double value = std::fabs(a[i * kN + rowMax[i]]);
            if (value > best) {
                best = value;
                k = i;
            }
        }
        int l = rowMax[k];
        for (int i = 1; i < kN; ++i) {
            const double value = std::fabs(a[colMax[i] * kN + i]);
            if (value > best) {
                best = value;
                k = colMax[i];
                l = i;
            }
        }

        const double p = a[k * kN + l];
        if (std::fabs(p) <= kEpsilon) break;

        const double y = (w[l] - w[k]) * 0.5;
        double t = std::fabs(y) + Hypot(p, y);
        double s = Hypot(p, t);
        const double c = t / s;
        s = p / s;
        t = (p / t) * p;
        if (y < 0) {
            s = -s;
            t = -t;
        }
        a[k * kN + l] = 0.0;
        w[k] -= t;
        w[l] += t;

        for (int i = 0; i < k; ++i) Rotate(a[i * kN + k], a[i * kN + l], c, s);
        for (int i = k + 1; i < l; ++i) Rotate(a[k * kN + i], a[i * kN + l], c, s);
        for (int i = l + 1; i < kN; ++i) Rotate(a[k * kN + i], a[l * kN + i], c, s);
        if (v) {
            for (int i = 0; i < kN; ++i) Rotate(v[k * kN + i], v[l * kN + i], c, s);
        }

        for (int idx : {k, l}) {
            if (idx < kN - 1) rowMax[idx] = RowMax(a, idx);
            if (idx > 0) colMax[idx] = ColMax(a, idx);
        }
    }

    for (int k = 0; k < kN - 1; ++k) {
        int m = k;
        for (int i = k + 1; i < kN; ++i) {
            if (w[i] > w[m]) m = i;
        }
        if (m != k) {
            const double tmp = w[m];
            w[m] = w[k];
            w[k] = tmp;
            if (v) {
                for (int i = 0; i < kN; ++i) {
                    const double tv = v[m * kN + i];
                    v[m * kN + i] = v[k * kN + i];
                    v[k * kN + i] = tv;
                }
            }
        }
    }
}

}  // namespace dewarping

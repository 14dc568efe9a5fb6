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

// The searches below are written as selects (which element is largest
// changes from one rotation to the next, a poor bet for a branch). They
// compare the same values in the same order as a plain loop with
// `if (value > best)`, so they pick the same element, the lowest index on
// ties.

// Column of the largest |A[k][m]|, m in k+1 .. n-1; the lowest index on ties.
int RowMax(const double* a, int k) {
    int best = k + 1;
    double largest = std::fabs(a[k * kN + best]);
    for (int m = k + 2; m < kN; ++m) {
        const double value = std::fabs(a[k * kN + m]);
        const bool larger = value > largest;
        largest = larger ? value : largest;
        best = larger ? m : best;
    }
    return best;
}

// Row of the largest |A[m][k]|, m in 0 .. k-1; the lowest index on ties.
int ColMax(const double* a, int k) {
    int best = 0;
    double largest = std::fabs(a[k]);
    for (int m = 1; m < k; ++m) {
        const double value = std::fabs(a[m * kN + k]);
        const bool larger = value > largest;
        largest = larger ? value : largest;
        best = larger ? m : best;
    }
    return best;
}

void Rotate(double& x, double& y, double c, double s) {
    const double a = x;
    const double b = y;
    x = a * c - b * s;
    y = a * s + b * c;
}

// One matrix's decomposition in progress.
struct Decomposition {
    double* a;
    double* v;
    double* w;
    int rowMax[kN];
    int colMax[kN];
    // The step being made: pivot (k, l), its element p, the rotation.
    int k, l;
    double p, c, s, t;
    bool live;
};

void Start(Decomposition& d) {
    double* a = d.a;
    if (d.v) {
        for (int i = 0; i < kN * kN; ++i) d.v[i] = 0.0;
        for (int i = 0; i < kN; ++i) d.v[i * kN + i] = 1.0;
    }
    for (int k = 0; k < kN; ++k) d.w[k] = a[k * kN + k];
    for (int k = 0; k < kN; ++k) d.rowMax[k] = 0;
    for (int k = 0; k < kN; ++k) d.colMax[k] = 0;
    for (int k = 0; k < kN - 1; ++k) d.rowMax[k] = RowMax(a, k);
    for (int k = 1; k < kN; ++k) d.colMax[k] = ColMax(a, k);
    d.live = true;
}

// The largest off-diagonal element through the caches; false (and the
// decomposition done) when it is negligible.
inline bool FindPivot(Decomposition& d) {
    const double* a = d.a;
    int k = 0;
    double best = std::fabs(a[d.rowMax[0]]);
    for (int i = 1; i < kN - 1; ++i) {
        const double value = std::fabs(a[i * kN + d.rowMax[i]]);
        const bool larger = value > best;
        best = larger ? value : best;
        k = larger ? i : k;
    }
    int l = d.rowMax[k];
    for (int i = 1; i < kN; ++i) {
        const double value = std::fabs(a[d.colMax[i] * kN + i]);
        const bool larger = value > best;
        best = larger ? value : best;
        k = larger ? d.colMax[i] : k;
        l = larger ? i : l;
    }
    d.k = k;
    d.l = l;
    d.p = a[k * kN + l];
    if (std::fabs(d.p) <= kEpsilon) d.live = false;
    return d.live;
}

// The rotation that annihilates the pivot: the chain of divisions and roots.
inline void Angle(Decomposition& d) {
    const double p = d.p;
    const double y = (d.w[d.l] - d.w[d.k]) * 0.5;
    double t = std::fabs(y) + Hypot(p, y);
    double s = Hypot(p, t);
    const double c = t / s;
    s = p / s;
    t = (p / t) * p;
    if (y < 0) {
        s = -s;
        t = -t;
    }
    d.c = c;
    d.s = s;
    d.t = t;
}

inline void Apply(Decomposition& d) {
    double* a = d.a;
    double* v = d.v;
    double* w = d.w;
    const int k = d.k;
    const int l = d.l;
    const double c = d.c;
    const double s = d.s;
    a[k * kN + l] = 0.0;
    w[k] -= d.t;
    w[l] += d.t;

    for (int i = 0; i < k; ++i) Rotate(a[i * kN + k], a[i * kN + l], c, s);
    for (int i = k + 1; i < l; ++i) Rotate(a[k * kN + i], a[i * kN + l], c, s);
    for (int i = l + 1; i < kN; ++i) Rotate(a[k * kN + i], a[l * kN + i], c, s);
    if (v) {
        for (int i = 0; i < kN; ++i) Rotate(v[k * kN + i], v[l * kN + i], c, s);
    }

    for (int idx : {k, l}) {
        if (idx < kN - 1) d.rowMax[idx] = RowMax(a, idx);
        if (idx > 0) d.colMax[idx] = ColMax(a, idx);
    }
}

// Eigenvalues in descending order, the eigenvectors' rows alike.
void Sort(Decomposition& d) {
    double* v = d.v;
    double* w = d.w;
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

}  // namespace

void JacobiEigenBatch(int count, double* const* a, double* const* v, double* const* w) {
    Decomposition d[kEigenBatch];
    const int n = count < 0 ? 0 : (count > kEigenBatch ? kEigenBatch : count);
    for (int b = 0; b < n; ++b) {
        d[b].a = a[b];
        d[b].v = v[b];
        d[b].w = w[b];
        Start(d[b]);
    }
    // Each matrix takes its own steps in its own order; only the steps of
    // different matrices are interleaved. One that has converged stops.
    for (int iter = 0; iter < kMaxRotations; ++iter) {
        bool any = false;
        for (int b = 0; b < n; ++b) {
            if (d[b].live) any |= FindPivot(d[b]);
        }
        if (!any) break;
        for (int b = 0; b < n; ++b) {
            if (d[b].live) Angle(d[b]);
        }
        for (int b = 0; b < n; ++b) {
            if (d[b].live) Apply(d[b]);
        }
    }
    for (int b = 0; b < n; ++b) Sort(d[b]);
}

void JacobiEigen(double* a, double* v, double* w) { JacobiEigenBatch(1, &a, &v, &w); }

}  // namespace dewarping

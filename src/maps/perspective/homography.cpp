// Normalised direct linear transform from four point correspondences.
//
// Both point sets are centred on their centroids and scaled per axis by the
// reciprocal mean absolute deviation, so the linear system is well
// conditioned whatever the pixel magnitudes. Each correspondence gives two
// rows of the homogeneous system L h = 0; h is the eigenvector of the 9 x 9
// normal matrix L^T L belonging to its smallest eigenvalue (least squares
// with |h| = 1). The normalisation is then undone: H = Tt^-1 * H' * Ts.
#include "maps/perspective/homography.h"

#include <cmath>

#include "maps/perspective/jacobi_eigen.h"

namespace dewarping {
namespace {

constexpr double kEpsilon = 2.220446049250313e-16;

void Multiply3(const double* a, const double* b, double* out) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out[r * 3 + c] = a[r * 3] * b[c] + a[r * 3 + 1] * b[3 + c] + a[r * 3 + 2] * b[6 + c];
        }
    }
}

// One fit: the normalisation of both point sets and the normal matrix.
struct Fit {
    double cX, cY, cx, cy;
    double kX, kY, kx, ky;
    double n[kEigenSize * kEigenSize];
    double v[kEigenSize * kEigenSize];
    double w[kEigenSize];
};

// False for point sets without spread (or with NaN spreads).
bool Normalise(const float* source, const float* target, Fit& f) {
    double cX = 0, cY = 0, cx = 0, cy = 0;
    for (int i = 0; i < 4; ++i) {
        cX += source[2 * i];
        cY += source[2 * i + 1];
        cx += target[2 * i];
        cy += target[2 * i + 1];
    }
    cX *= 0.25;
    cY *= 0.25;
    cx *= 0.25;
    cy *= 0.25;

    double sX = 0, sY = 0, sx = 0, sy = 0;
    for (int i = 0; i < 4; ++i) {
        sX += std::fabs(source[2 * i] - cX);
        sY += std::fabs(source[2 * i + 1] - cY);
        sx += std::fabs(target[2 * i] - cx);
        sy += std::fabs(target[2 * i + 1] - cy);
    }
    // Also rejects NaN spreads: every comparison below is false for NaN.
    if (!(std::fabs(sx) >= kEpsilon && std::fabs(sy) >= kEpsilon && std::fabs(sX) >= kEpsilon &&
          std::fabs(sY) >= kEpsilon)) {
        return false;
    }
    const double kX = 4.0 / sX, kY = 4.0 / sY, kx = 4.0 / sx, ky = 4.0 / sy;

    double* n = f.n;
    for (int i = 0; i < kEigenSize * kEigenSize; ++i) n[i] = 0;
    for (int i = 0; i < 4; ++i) {
        const double X = (source[2 * i] - cX) * kX;
        const double Y = (source[2 * i + 1] - cY) * kY;
        const double x = (target[2 * i] - cx) * kx;
        const double y = (target[2 * i + 1] - cy) * ky;
        const double lx[kEigenSize] = {X, Y, 1, 0, 0, 0, -x * X, -x * Y, -x};
        const double ly[kEigenSize] = {0, 0, 0, X, Y, 1, -y * X, -y * Y, -y};
        for (int j = 0; j < kEigenSize; ++j) {
            for (int k = j; k < kEigenSize; ++k) {
                n[j * kEigenSize + k] += lx[j] * lx[k] + ly[j] * ly[k];
            }
        }
    }
    for (int j = 0; j < kEigenSize; ++j) {
        for (int k = 0; k < j; ++k) n[j * kEigenSize + k] = n[k * kEigenSize + j];
    }
    f.cX = cX;
    f.cY = cY;
    f.cx = cx;
    f.cy = cy;
    f.kX = kX;
    f.kY = kY;
    f.kx = kx;
    f.ky = ky;
    return true;
}

// The normalisation undone on the eigenvector of the smallest eigenvalue.
bool Finish(const Fit& f, double* h) {
    const double* hn = f.v + 8 * kEigenSize;  // smallest eigenvalue

    const double targetInv[9] = {1.0 / f.kx, 0, f.cx, 0, 1.0 / f.ky, f.cy, 0, 0, 1};
    const double sourceNorm[9] = {f.kX, 0, -f.cX * f.kX, 0, f.kY, -f.cY * f.kY, 0, 0, 1};
    double tmp[9];
    double result[9];
    Multiply3(targetInv, hn, tmp);
    Multiply3(tmp, sourceNorm, result);

    // h22 = 0 means the source centroid's image lies at infinity; no
    // normalised form exists and the tile has no usable mapping.
    if (result[8] == 0.0) return false;
    const double scale = 1.0 / result[8];
    double out[9];
    for (int j = 0; j < 8; ++j) out[j] = result[j] * scale;
    out[8] = result[8] * scale;
    for (double e : out) {
        if (!std::isfinite(e)) return false;
    }
    for (int j = 0; j < 9; ++j) h[j] = out[j];
    return true;
}

}  // namespace

void EstimateHomographies(int count, const float* const* sources, const float* const* targets,
                          double* const* h, bool* ok) {
    Fit fits[kHomographyBatch];
    double* a[kHomographyBatch] = {};
    double* v[kHomographyBatch] = {};
    double* w[kHomographyBatch] = {};
    int which[kHomographyBatch];
    const int n = count < 0 ? 0 : (count > kHomographyBatch ? kHomographyBatch : count);
    int fitted = 0;
    for (int b = 0; b < n; ++b) {
        ok[b] = Normalise(sources[b], targets[b], fits[fitted]);
        if (!ok[b]) continue;
        a[fitted] = fits[fitted].n;
        v[fitted] = fits[fitted].v;
        w[fitted] = fits[fitted].w;
        which[fitted++] = b;
    }
    JacobiEigenBatch(fitted, a, v, w);
    for (int q = 0; q < fitted; ++q) ok[which[q]] = Finish(fits[q], h[which[q]]);
}

bool EstimateHomography(const float* source, double* h, const float* target) {
    bool ok = false;
    EstimateHomographies(1, &source, &target, &h, &ok);
    return ok;
}

int InvertMatrix3(const double* a, double* dst) {
    const double det = a[0] * (a[4] * a[8] - a[7] * a[5]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
                       a[2] * (a[3] * a[7] - a[4] * a[6]);
    if (det == 0.0) return 1;
    const double d = 1.0 / det;
    dst[0] = (a[4] * a[8] - a[7] * a[5]) * d;
    dst[1] = (a[7] * a[2] - a[1] * a[8]) * d;
    dst[2] = (a[1] * a[5] - a[2] * a[4]) * d;
    dst[3] = (a[5] * a[6] - a[3] * a[8]) * d;
    dst[4] = (a[0] * a[8] - a[6] * a[2]) * d;
    dst[5] = (a[3] * a[2] - a[0] * a[5]) * d;
    dst[6] = (a[3] * a[7] - a[4] * a[6]) * d;
    dst[7] = (a[6] * a[1] - a[7] * a[0]) * d;
    dst[8] = (a[4] * a[0] - a[3] * a[1]) * d;
    return 0;
}

}  // namespace dewarping

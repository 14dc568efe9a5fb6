// The projective transform carried by four point pairs, and the inverse of a
// 3 x 3 matrix. Pure functions on fixed-size arrays; no allocation.
#pragma once

namespace dewarping {

// Fits H (9 doubles, row-major, h22 = 1) with target i ~ H * (source i, 1):
// x = (h00 X + h01 Y + h02) / (h20 X + h21 Y + h22), y likewise with row 1.
// source and target: four points each as x0, y0, x1, y1, x2, y2, x3, y3.
// Returns false, leaving h untouched, when either point set has (almost) no
// spread along x or y, or when the fit has no finite h22-normalised form.
bool EstimateHomography(const float* source, double* h, const float* target);

// Up to kHomographyBatch fits at once, fit b from sources[b] and targets[b]
// into h[b] with its result in ok[b], each the same bits EstimateHomography
// gives alone; their eigen decompositions run interleaved (JacobiEigenBatch).
constexpr int kHomographyBatch = 4;
void EstimateHomographies(int count, const float* const* sources, const float* const* targets,
                          double* const* h, bool* ok);

// dst = a^-1 (9 doubles each, row-major). Returns 0 on success; returns 1 and
// leaves dst untouched when the determinant is exactly 0.
int InvertMatrix3(const double* a, double* dst);

}  // namespace dewarping

// Eigen decomposition of a symmetric 9 x 9 matrix by the classical Jacobi
// method (largest off-diagonal element as pivot). Used by the homography fit,
// which needs the eigenvector of the smallest eigenvalue of its normal matrix.
#pragma once

namespace dewarping {

constexpr int kEigenSize = 9;

// a: 81 doubles, row-major, symmetric; only the diagonal and the strict upper
//    triangle are read, the upper triangle is rotated toward zero (destroyed).
// v: 81 doubles or nullptr; receives the eigenvectors, eigenvector i in row i.
// w: 9 doubles; receives the eigenvalues in descending order (v's rows alike).
// No allocation, no shared state: safe to call from several threads at once.
void JacobiEigen(double* a, double* v, double* w);

// Up to kEigenBatch decompositions at once, each exactly as JacobiEigen
// makes it alone (the same rotations, the same bits), their steps
// interleaved so that the processor overlaps one matrix's chain of divisions
// and square roots with the others'. a[b], v[b] (or nullptr), w[b] as above.
constexpr int kEigenBatch = 4;
void JacobiEigenBatch(int count, double* const* a, double* const* v, double* const* w);

}  // namespace dewarping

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

}  // namespace dewarping

/*
 * Checks the symmetric eigen solver against properties that define the answer: eigenvalues in
 * descending order, eigenvectors that satisfy the eigen equation, and orthonormal rows.
 * Eigenvector e is row e of v and belongs to w[e], so sorting has to move both together. The
 * matrix argument is mutable, which is why tests keep a copy or fill fresh inputs before each
 * call. The batch form is then held to the single form with exact comparisons, including what is
 * left in the matrix itself.
 */
#include "maps/perspective/jacobi_eigen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace dewarping {
namespace {

constexpr int kN = kEigenSize;

TEST(JacobiEigen, DiagonalMatrixIsSortedWithoutRotation) {
    // The value 7 appears twice, so its two eigenvectors may come in either order. The check below
    // therefore compares diag[j] with w[i] rather than expecting a fixed column.
    const double diag[kN] = {3, -1, 7, 0.5, 7, 2, -4, 10, 1};
    double a[kN * kN] = {};
    for (int i = 0; i < kN; ++i) a[i * kN + i] = diag[i];
    double v[kN * kN];
    double w[kN];
    JacobiEigen(a, v, w);

    const double sorted[kN] = {10, 7, 7, 3, 2, 1, 0.5, -1, -4};
    for (int i = 0; i < kN; ++i) EXPECT_EQ(w[i], sorted[i]) << i;
    // V is a permutation: every row one 1 at the column of its eigenvalue.
    for (int i = 0; i < kN; ++i) {
        int ones = 0;
        for (int j = 0; j < kN; ++j) {
            const double e = v[i * kN + j];
            EXPECT_TRUE(e == 0.0 || e == 1.0) << i << "," << j;
            if (e == 1.0) {
                ++ones;
                EXPECT_EQ(diag[j], w[i]);
            }
        }
        EXPECT_EQ(ones, 1) << i;
    }
}

TEST(JacobiEigen, RandomSymmetricMatrixSatisfiesEigenEquation) {
    // The fixed seed makes each run see the same matrices.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> dist(-10, 10);
    for (int trial = 0; trial < 20; ++trial) {
        double a[kN * kN];
        for (int i = 0; i < kN; ++i)
            for (int j = i; j < kN; ++j) a[i * kN + j] = a[j * kN + i] = dist(rng);
        // The eigen equation must be tested against the input, and a may no longer hold it after
        // the call.
        double copy[kN * kN];
        for (int i = 0; i < kN * kN; ++i) copy[i] = a[i];
        double v[kN * kN], w[kN];
        JacobiEigen(a, v, w);

        for (int i = 0; i + 1 < kN; ++i) EXPECT_GE(w[i], w[i + 1]);
        for (int e = 0; e < kN; ++e) {
            for (int r = 0; r < kN; ++r) {
                double av = 0;
                // Row r of the matrix times eigenvector e, to be compared with w[e] times that
                // vector's element r.
                for (int c = 0; c < kN; ++c) av += copy[r * kN + c] * v[e * kN + c];
                EXPECT_NEAR(av, w[e] * v[e * kN + r], 1e-9) << "trial " << trial;
            }
            for (int f = 0; f < kN; ++f) {
                double dot = 0;
                for (int c = 0; c < kN; ++c) dot += v[e * kN + c] * v[f * kN + c];
                // Unit length on the diagonal and orthogonality elsewhere. The eigen equation
                // alone would also accept a zero vector.
                EXPECT_NEAR(dot, e == f ? 1.0 : 0.0, 1e-12);
            }
        }
    }
}

TEST(JacobiEigen, WorksWithoutEigenvectors) {
    double a[kN * kN] = {};
    for (int i = 0; i < kN; ++i) a[i * kN + i] = i;
    a[0 * kN + 1] = a[1 * kN + 0] = 1;  // [[0,1],[1,1]] block: eigenvalues (1 +- sqrt 5) / 2
    double w[kN];
    JacobiEigen(a, nullptr, w);
    // The other diagonal entries, 2 to 8, stay eigenvalues and fill the first seven places. The
    // block's 1.618 and -0.618 come after them, in the last two.
    EXPECT_NEAR(w[kN - 2], (1 + std::sqrt(5.0)) / 2, 1e-12);
    EXPECT_NEAR(w[kN - 1], (1 - std::sqrt(5.0)) / 2, 1e-12);
    EXPECT_DOUBLE_EQ(w[0], 8);
}

// A batch gives every matrix the bits it gets alone, whatever the others
// in it: matrices that converge after different numbers of rotations (a
// diagonal one at once, random ones later), one without eigenvectors, and
// batches of every size.
TEST(JacobiEigen, BatchGivesTheBitsOfOneAtATime) {
    std::mt19937 rng(777);
    std::uniform_real_distribution<double> dist(-10, 10);
    double inputs[kEigenBatch][kN * kN];
    for (int b = 0; b < kEigenBatch; ++b) {
        for (int i = 0; i < kN; ++i) {
            for (int j = i; j < kN; ++j) {
                // Matrix 1 gets zeros off the diagonal. The factor b + 1 gives the matrices
                // different magnitudes, so a quantity wrongly shared across the batch would be
                // more likely to show.
                inputs[b][i * kN + j] = inputs[b][j * kN + i] =
                    (b == 1 && i != j) ? 0.0 : dist(rng) * (b + 1);
            }
        }
    }
    for (int count = 1; count <= kEigenBatch; ++count) {
        double alone[kEigenBatch][kN * kN], aloneV[kEigenBatch][kN * kN], aloneW[kEigenBatch][kN];
        double batch[kEigenBatch][kN * kN], batchV[kEigenBatch][kN * kN], batchW[kEigenBatch][kN];
        double* a[kEigenBatch];
        double* v[kEigenBatch];
        double* w[kEigenBatch];
        for (int b = 0; b < count; ++b) {
            // Both forms start from the same bits, refilled for each count because the previous
            // round may have changed the arrays.
            for (int i = 0; i < kN * kN; ++i) alone[b][i] = batch[b][i] = inputs[b][i];
            // Matrix 2 asks for no eigenvectors, so batches of three or more mix null and non-null
            // entries in v.
            const bool vectors = b != 2;
            JacobiEigen(alone[b], vectors ? aloneV[b] : nullptr, aloneW[b]);
            a[b] = batch[b];
            v[b] = vectors ? batchV[b] : nullptr;
            w[b] = batchW[b];
        }
        JacobiEigenBatch(count, a, v, w);
        for (int b = 0; b < count; ++b) {
            for (int i = 0; i < kN; ++i) EXPECT_EQ(batchW[b][i], aloneW[b][i]) << count << " " << b;
            for (int i = 0; i < kN * kN; ++i) {
                // The leftover matrix contents must agree as well, which is stricter than equal
                // eigenvalues.
                EXPECT_EQ(batch[b][i], alone[b][i]) << count << " " << b;
                // Without eigenvectors neither array was filled, so there is nothing to compare.
                if (v[b] != nullptr) {
                    EXPECT_EQ(batchV[b][i], aloneV[b][i]) << count << " " << b;
                }
            }
        }
    }
}

}  // namespace
}  // namespace dewarping

/*
 * Checks the matrix, quaternion and rounding helpers against small numbers worked by hand.
 * Products with inverses and quaternion matrices go through expect_near, while whole-number
 * arithmetic is compared exactly. The tests share no state.
 */
#include "formats/pw_math.h"

#include <gtest/gtest.h>

namespace tessaro {
namespace {

void expect_near(const Matrix& a, const Matrix& b, double eps = 1e-12) {
  // A size mismatch leaves only this helper, before the loops index out of range; the calling test
  // runs on.
  ASSERT_EQ(a.size(), b.size());
  for (int r = 0; r < a.size(); ++r)
    for (int c = 0; c < a.size(); ++c) EXPECT_NEAR(a(r, c), b(r, c), eps) << r << "," << c;
}

TEST(Math, WorldBasisMapsEnginePointsAndMirrors) {
  // x' = -z, y' = x, z' = y: a cyclic reordering with one sign flipped, so the determinant is -1.
  Vector p = world_P() * Vector(1, 2, 3);
  EXPECT_EQ(p, Vector(-3, 1, 2));
  expect_near(world_P() * world_P_inv(), Matrix::identity());
  // Translation by (1, 2, 3) in engine space becomes translation by (-3, 1, 2).
  Matrix t = to_viewer_basis(Matrix::Translation({1, 2, 3}));
  EXPECT_EQ(t.translation(), Vector(-3, 1, 2));
}

TEST(Math, MatrixFromFlatTransposesRowVectorStorage) {
  float f[16];
  for (int i = 0; i < 16; ++i) f[i] = float(i);
  // m(r, c) comes from f[4 * c + r]: m(0, 1) reads f[4].
  Matrix m = matrix_from_flat(f);
  EXPECT_EQ(m(0, 1), 4.0);
  EXPECT_EQ(m(1, 0), 1.0);
  EXPECT_EQ(m(2, 3), 14.0);  // a stored translation (row 3) lands in the last column
  auto gl = m.to_gl();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(gl[i], f[i]);  // column-major GL order is the stored order
}

TEST(Math, InverseProductAndVectors) {
  Matrix a{{2, 0, 0, 1}, {0, 0, -3, 2}, {0, 1, 0, 3}, {0, 0, 0, 1}};
  expect_near(a * a.inverted(), Matrix::identity());
  expect_near(a.inverted() * a, Matrix::identity());
  EXPECT_EQ(a * Vector(1, 1, 1), Vector(3, -1, 4));
  Matrix three = a.to_3x3();
  EXPECT_EQ(three.size(), 3);
  EXPECT_EQ(three * Vector(1, 1, 1), Vector(2, -3, 1));  // plain product, no translation
  EXPECT_EQ(three.to_4x4()(3, 3), 1.0);
  EXPECT_EQ(three.to_4x4()(0, 3), 0.0);
  // A singular matrix gives zero, not infinities.
  EXPECT_EQ(Matrix::zero().inverted(), Matrix::zero());
}

TEST(Math, QuaternionToMatrix) {
  const double s = std::sqrt(0.5);
  // 90 degrees about Z, given unnormalised.
  expect_near(Quaternion(2 * s, 0, 0, 2 * s).to_matrix(), Matrix{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}});
  // Length 1e-13 counts as zero; normalising it would give a half turn about Z, diag(-1, -1, 1).
  expect_near(Quaternion(0, 0, 0, 1e-13).to_matrix(), Matrix(3));
}

TEST(Math, FrameRoundingHalvesToEven) {
  EXPECT_EQ(round_half_even(0.5), 0);
  EXPECT_EQ(round_half_even(1.5), 2);
  EXPECT_EQ(round_half_even(2.5), 2);
  EXPECT_EQ(round_half_even(2.51), 3);
  EXPECT_EQ(round_half_even(-0.5), 0);
}

}  // namespace
}  // namespace tessaro

/*
 * Does the matrix and quaternion arithmetic on a fixed 4 x 4 array, of which only the leading n_ x
 * n_ block counts. Products, sums and inverses come back as new values, so operands stay
 * untouched. At the end, the engine-to-viewer basis change is composed from those same operations,
 * with its two constant matrices built once on first use.
 */
#include "formats/pw_math.h"

#include <cstring>
#include <utility>

namespace tessaro {

Matrix::Matrix(std::initializer_list<std::initializer_list<double>> rows)
    : Matrix(int(rows.size()) == 3 ? 3 : 4) {
  // The delegated constructor leaves an identity, so without this a cell missing from a short row
  // would keep its diagonal 1.
  std::memset(m_, 0, sizeof(m_));
  int r = 0;
  for (const auto& row : rows) {
    int c = 0;
    for (double v : row) {
      if (r < 4 && c < 4) m_[r][c] = v;
      ++c;
    }
    ++r;
  }
}

Matrix Matrix::zero(int n) {
  Matrix m(n);
  std::memset(m.m_, 0, sizeof(m.m_));
  return m;
}

Matrix Matrix::Translation(const Vector& v) {
  Matrix m(4);
  m.m_[0][3] = v[0];
  m.m_[1][3] = v[1];
  m.m_[2][3] = v[2];
  return m;
}

Matrix Matrix::operator*(const Matrix& o) const {
  if (n_ == 4 && o.n_ == 4) {
    // The common case, unrolled over the inner index.
    Matrix r(Uninit{}, 4);
    for (int i = 0; i < 4; ++i) {
      const double a0 = m_[i][0], a1 = m_[i][1], a2 = m_[i][2], a3 = m_[i][3];
      for (int j = 0; j < 4; ++j)
        r.m_[i][j] = a0 * o.m_[0][j] + a1 * o.m_[1][j] + a2 * o.m_[2][j] + a3 * o.m_[3][j];
    }
    return r;
  }
  // With mixed sizes the smaller wins: a 4 x 4 times a 3 x 3 multiplies the upper-left blocks and
  // loses the translation.
  int n = n_ < o.n_ ? n_ : o.n_;
  Matrix r = zero(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0;
      for (int k = 0; k < n; ++k) s += m_[i][k] * o.m_[k][j];
      r.m_[i][j] = s;
    }
  return r;
}

Vector Matrix::operator*(const Vector& v) const {
  Vector r;
  for (int i = 0; i < 3; ++i) {
    double s = m_[i][0] * v[0] + m_[i][1] * v[1] + m_[i][2] * v[2];
    // Only a 4 x 4 translates; its bottom row is never read.
    if (n_ == 4) s += m_[i][3];
    r[i] = s;
  }
  return r;
}

Matrix Matrix::operator+(const Matrix& o) const {
  Matrix r = *this;
  for (int i = 0; i < n_; ++i)
    for (int j = 0; j < n_; ++j) r.m_[i][j] += o.m_[i][j];
  return r;
}

Matrix Matrix::operator-(const Matrix& o) const {
  Matrix r = *this;
  for (int i = 0; i < n_; ++i)
    for (int j = 0; j < n_; ++j) r.m_[i][j] -= o.m_[i][j];
  return r;
}

Matrix Matrix::operator*(double s) const {
  Matrix r = *this;
  for (int i = 0; i < n_; ++i)
    for (int j = 0; j < n_; ++j) r.m_[i][j] *= s;
  return r;
}

// Exact comparison without tolerance, so a matrix holding a NaN is unequal even to itself.
bool Matrix::operator==(const Matrix& o) const {
  if (n_ != o.n_) return false;
  for (int i = 0; i < n_; ++i)
    for (int j = 0; j < n_; ++j)
      if (m_[i][j] != o.m_[i][j]) return false;
  return true;
}

Matrix Matrix::transposed() const {
  Matrix r = *this;
  for (int i = 0; i < n_; ++i)
    for (int j = 0; j < n_; ++j) r.m_[i][j] = m_[j][i];
  return r;
}

// Row-reduces the pair [M | I]: the steps that turn the left half into the identity turn the right
// half into the inverse.
Matrix Matrix::inverted() const {
  const int n = n_;
  double a[4][8];
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      a[i][j] = m_[i][j];
      a[i][j + n] = (i == j) ? 1.0 : 0.0;
    }
  for (int col = 0; col < n; ++col) {
    int piv = col;
    for (int r = col + 1; r < n; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[piv][col])) piv = r;
    // The pivot is the largest left in the column, so zero means the whole rest is zero. The test
    // is exact: a nearly singular matrix passes and yields very large entries.
    if (a[piv][col] == 0.0) return zero(n);
    if (piv != col)
      for (int j = 0; j < 2 * n; ++j) std::swap(a[piv][j], a[col][j]);
    // Copied first, because the loop overwrites a[col][col] before it reaches the later columns.
    double d = a[col][col];
    for (int j = 0; j < 2 * n; ++j) a[col][j] /= d;
    for (int r = 0; r < n; ++r) {
      if (r == col) continue;
      double f = a[r][col];
      if (f == 0.0) continue;
      for (int j = 0; j < 2 * n; ++j) a[r][j] -= f * a[col][j];
    }
  }
  Matrix r = zero(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) r.m_[i][j] = a[i][j + n];
  return r;
}

Matrix Matrix::to_3x3() const {
  Matrix r(3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m_[i][j] = m_[i][j];
  return r;
}

Matrix Matrix::to_4x4() const {
  if (n_ == 4) return *this;
  // Starting from the identity supplies the zero translation and the corner 1.
  Matrix r(4);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m_[i][j] = m_[i][j];
  return r;
}

double Matrix::frobenius_norm() const {
  double s = 0;
  for (int i = 0; i < n_; ++i)
    for (int j = 0; j < n_; ++j) s += m_[i][j] * m_[i][j];
  return std::sqrt(s);
}

// Translation x, at [0][3], lands in out[12].
std::array<float, 16> Matrix::to_gl() const {
  std::array<float, 16> out{};
  Matrix m = to_4x4();
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out[c * 4 + r] = float(m.m_[r][c]);
  return out;
}

Matrix Quaternion::to_matrix() const {
  double n = norm();
  if (n < 1e-12) return Matrix(3);
  double qw = w / n, qx = x / n, qy = y / n, qz = z / n;
  Matrix m(3);
  m(0, 0) = 1 - 2 * (qy * qy + qz * qz);
  m(0, 1) = 2 * (qx * qy - qw * qz);
  m(0, 2) = 2 * (qx * qz + qw * qy);
  m(1, 0) = 2 * (qx * qy + qw * qz);
  m(1, 1) = 1 - 2 * (qx * qx + qz * qz);
  m(1, 2) = 2 * (qy * qz - qw * qx);
  m(2, 0) = 2 * (qx * qz - qw * qy);
  m(2, 1) = 2 * (qy * qz + qw * qx);
  m(2, 2) = 1 - 2 * (qx * qx + qy * qy);
  return m;
}

const Matrix& world_P() {
  // Each row picks one source axis: (1, 2, 3) becomes (-3, 1, 2).
  static const Matrix p{{0, 0, -1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}};
  return p;
}

const Matrix& world_P_inv() {
  static const Matrix pi = world_P().inverted();
  return pi;
}

// Read right to left: viewer to engine, M, back to viewer. Without the widening, a 3 x 3 M would
// shrink the whole product to 3 x 3.
Matrix to_viewer_basis(const Matrix& m) { return world_P() * m.to_4x4() * world_P_inv(); }

Matrix matrix_from_flat(const float* f) {
  Matrix m(4);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m(r, c) = double(f[4 * c + r]);
  return m;
}

Matrix matrix_from_flat(const std::array<float, 16>& f) { return matrix_from_flat(f.data()); }

// Relies on the default floating-point rounding mode for ties: 2.5 gives 2, 3.5 gives 4.
long long round_half_even(double x) { return (long long)std::nearbyint(x); }

}  // namespace tessaro

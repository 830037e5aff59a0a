// Math types shared by the readers, the sampler and the animator.
//
// Matrix: 4 x 4 (or 3 x 3) doubles, row-major storage (m[row][col]), acting
// on column vectors: (A * B) is the ordinary product, A * v applies A to v.
// A Vector times a 4 x 4 matrix is extended with w = 1 (no division by w).
#pragma once

#include <array>
#include <cmath>
#include <initializer_list>

namespace tessaro {

struct Vector {
  double v[3] = {0, 0, 0};
  Vector() = default;
  Vector(double x, double y, double z) : v{x, y, z} {}
  double& operator[](int i) { return v[i]; }
  double operator[](int i) const { return v[i]; }
  Vector operator+(const Vector& o) const { return {v[0] + o[0], v[1] + o[1], v[2] + o[2]}; }
  Vector operator-(const Vector& o) const { return {v[0] - o[0], v[1] - o[1], v[2] - o[2]}; }
  Vector operator*(double s) const { return {v[0] * s, v[1] * s, v[2] * s}; }
  double dot(const Vector& o) const { return v[0] * o[0] + v[1] * o[1] + v[2] * o[2]; }
  double length() const { return std::sqrt(dot(*this)); }
  bool operator==(const Vector& o) const { return v[0] == o[0] && v[1] == o[1] && v[2] == o[2]; }
};

class Matrix {
 public:
  // The 4 x 4 identity.
  Matrix() : Matrix(4) {}
  // The n x n identity, n = 3 or 4. Inline: results of the pose paths are
  // built by the thousand per clip.
  explicit Matrix(int n)
      : n_(n), m_{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, n == 3 ? 0.0 : 1.0}} {}
  // From rows; 3 rows of 3 values make a 3 x 3, 4 rows of 4 a 4 x 4.
  Matrix(std::initializer_list<std::initializer_list<double>> rows);

  static Matrix identity(int n = 4) { return Matrix(n); }
  static Matrix zero(int n = 4);
  // The identity with v in rows 0 to 2 of the last column.
  static Matrix Translation(const Vector& v);

  int size() const { return n_; }
  double& operator()(int r, int c) { return m_[r][c]; }
  double operator()(int r, int c) const { return m_[r][c]; }
  const double* row(int r) const { return m_[r]; }

  Matrix operator*(const Matrix& o) const;
  Vector operator*(const Vector& v) const;
  Matrix operator+(const Matrix& o) const;
  Matrix operator-(const Matrix& o) const;
  Matrix operator*(double s) const;
  bool operator==(const Matrix& o) const;

  Matrix transposed() const;
  // The general inverse (Gauss-Jordan with partial pivoting); a singular
  // matrix gives the zero matrix of the same size.
  Matrix inverted() const;
  Matrix to_3x3() const;
  Matrix to_4x4() const;
  // Translation part (rows 0 to 2 of the last column) of a 4 x 4.
  Vector translation() const { return {m_[0][3], m_[1][3], m_[2][3]}; }
  double frobenius_norm() const;

  // Sixteen float32 in column-major order, as OpenGL takes a mat4.
  std::array<float, 16> to_gl() const;

 private:
  // Entries left unset, for results that overwrite all of them.
  struct Uninit {};
  explicit Matrix(Uninit, int n) : n_(n) {}

  int n_ = 4;
  double m_[4][4];
};

struct Quaternion {
  double w = 1, x = 0, y = 0, z = 0;  // scalar first
  Quaternion() = default;
  Quaternion(double w_, double x_, double y_, double z_) : w(w_), x(x_), y(y_), z(z_) {}
  double dot(const Quaternion& o) const { return w * o.w + x * o.x + y * o.y + z * o.z; }
  double norm() const { return std::sqrt(dot(*this)); }
  // The 3 x 3 rotation of the normalised quaternion; a norm below 1e-12 gives
  // the identity.
  Matrix to_matrix() const;
};

// The viewer basis: (x, y, z) of the engine's files becomes (-z, x, y).
// Determinant -1 (it mirrors).
const Matrix& world_P();
const Matrix& world_P_inv();
// P * M * P^-1 for a 4 x 4 M of engine space.
Matrix to_viewer_basis(const Matrix& m);

// Sixteen stored float32 (four rows of a matrix for row vectors) to the
// column-vector convention: entry [r][c] is f[4c + r].
Matrix matrix_from_flat(const float* f);
Matrix matrix_from_flat(const std::array<float, 16>& f);

// Frame number of a fractional playback position: the nearest whole number,
// halves to the even neighbour.
long long round_half_even(double x);

}  // namespace tessaro

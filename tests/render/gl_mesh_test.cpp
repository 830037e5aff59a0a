#include "render/gl_mesh.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tessaro {
namespace {

Vector vertex(const MeshArrays& m, uint32_t i) {
  return {m.positions[i * 3], m.positions[i * 3 + 1], m.positions[i * 3 + 2]};
}

TEST(CubeArrays, SixFacesOfFourCornersAtHalfTheSize) {
  MeshArrays m = cube_arrays(1.5f);
  ASSERT_EQ(m.positions.size(), 24u * 3);
  ASSERT_EQ(m.normals.size(), 24u * 3);
  ASSERT_EQ(m.uvs.size(), 24u * 2);
  ASSERT_EQ(m.indices.size(), 36u);
  for (float p : m.positions) EXPECT_FLOAT_EQ(std::abs(p), 0.75f);
  // Face k uses vertices 4k..4k+3, UVs (0,0) (1,0) (1,1) (0,1) in corner order.
  const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  for (int k = 0; k < 6; ++k) {
    for (int c = 0; c < 8; ++c) EXPECT_EQ(m.uvs[size_t(k) * 8 + size_t(c)], uv[c]);
    for (int t = 0; t < 6; ++t) {
      const uint32_t i = m.indices[size_t(k) * 6 + size_t(t)];
      EXPECT_GE(i, uint32_t(4 * k));
      EXPECT_LT(i, uint32_t(4 * k + 4));
    }
  }
}

TEST(CubeArrays, EveryTriangleIsClockwiseSeenFromOutside) {
  // Clockwise seen from outside in a right-handed space: the edge cross
  // product points inward, against the face normal.
  MeshArrays m = cube_arrays(2.0f);
  for (size_t t = 0; t < m.indices.size(); t += 3) {
    const Vector a = vertex(m, m.indices[t]), b = vertex(m, m.indices[t + 1]),
                 c = vertex(m, m.indices[t + 2]);
    const Vector e1 = b - a, e2 = c - a;
    const Vector cr(e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                    e1[0] * e2[1] - e1[1] * e2[0]);
    const uint32_t i = m.indices[t];
    const Vector n(m.normals[i * 3], m.normals[i * 3 + 1], m.normals[i * 3 + 2]);
    EXPECT_LT(cr.dot(n), 0) << "triangle " << t / 3;
    // The normal points away from the centre.
    EXPECT_GT(a.dot(n), 0) << "triangle " << t / 3;
  }
}

}  // namespace
}  // namespace tessaro

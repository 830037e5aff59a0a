// The effect renderers' CPU side: blend codes, vertex layouts, buffer growth.
#include "render/gfx/gfx_renderers.h"

#include <gtest/gtest.h>

#include <vector>

namespace tessaro {
namespace {

// Destination code 6 selects plain alpha blending; each other code tried, 0 and 77 included, falls
// to additive blending, whatever the source code is.
TEST(BlendFor, OnlyTheDestinationCodeDecides) {
  for (int64_t src : {1, 2, 5, 6, 9}) {
    EXPECT_EQ(blend_for(src, 6), std::make_pair(GLenum(GL_SRC_ALPHA), GLenum(GL_ONE_MINUS_SRC_ALPHA)));
    for (int64_t dest : {1, 2, 5, 9, 0, 77})
      EXPECT_EQ(blend_for(src, dest), std::make_pair(GLenum(GL_SRC_ALPHA), GLenum(GL_ONE)))
          << src << " " << dest;
  }
}

// Particle i sits at x = i, so a vertex tells which particle it came from. The flag chooses
// between two sizes per particle and a single one.
ParticleBatch particles(size_t n, bool pairs) {
  ParticleBatch b;
  for (size_t i = 0; i < n; ++i) {
    b.positions.insert(b.positions.end(), {float(i), 1, 2});
    b.colors.insert(b.colors.end(), {0.1f, 0.2f, 0.3f, 0.4f});
    if (pairs) {
      b.sizes.insert(b.sizes.end(), {2.0f, 1.0f});
    } else {
      b.sizes.push_back(3.0f);
    }
    b.rots.push_back(0.5f);
  }
  return b;
}

TEST(ExpandParticles, SixCornersPerParticleInVertexOrder) {
  std::vector<float> v;
  expand_particles(particles(2, true), v);
  ASSERT_EQ(v.size(), 2u * 6 * PARTICLE_FLOATS);
  const float corners[6][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f},
                               {-0.5f, -0.5f}, {0.5f, 0.5f},  {-0.5f, 0.5f}};
  // Two particles of six vertices: k / 6 is the particle and k % 6 the corner, so k = 8 is
  // particle 1 at corner (0.5, 0.5).
  for (size_t k = 0; k < 12; ++k) {
    const float* x = &v[k * PARTICLE_FLOATS];
    EXPECT_EQ(x[0], float(k / 6));
    EXPECT_EQ(x[3], corners[k % 6][0]);
    EXPECT_EQ(x[4], corners[k % 6][1]);
    EXPECT_EQ(x[5], 2.0f);
    EXPECT_EQ(x[6], 1.0f);
    EXPECT_EQ(x[7], 0.5f);
    EXPECT_EQ(x[11], 0.4f);
  }
  // The vector still holds the first batch here; had the call appended, indices 5 and 6 would read
  // 2 and 1.
  expand_particles(particles(1, false), v);  // one size serves both axes
  EXPECT_EQ(v[5], 3.0f);
  EXPECT_EQ(v[6], 3.0f);
}

TEST(VertexBuffer, GrowsToTheNeedOnlyWhenItDoesNotFit) {
  std::vector<float> v;
  expand_particles(particles(10000, true), v);
  size_t bytes = v.size() * sizeof(float);
  // 10000 particles make 60000 vertices of 12 floats, 48 bytes each.
  EXPECT_EQ(bytes, 60000u * 48);
  size_t cap = grown_capacity(0, bytes);
  EXPECT_EQ(cap, 2880000u);
  EXPECT_EQ(grown_capacity(cap, 48 * 6), cap);
  // A need of 36 bytes is raised to the minimum, while one byte past the capacity grows it to
  // exactly that need, with no doubling.
  EXPECT_EQ(grown_capacity(0, 36), MIN_VBO_BYTES);
  EXPECT_EQ(grown_capacity(MIN_VBO_BYTES, MIN_VBO_BYTES + 1), MIN_VBO_BYTES + 1);
}

TEST(InterleaveMesh, PositionUvColourPerVertex) {
  MeshBatch b;
  b.mesh.positions = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  b.mesh.uvs = {0, 3, 1, 3, 2, 3};
  b.mesh.colors = {1, 1, 1, 1, 0, 0, 0, 0.5f, 0.2f, 0.2f, 0.2f, 0.2f};
  std::vector<float> v;
  interleave_mesh(b, v);
  // Nine floats a vertex: three of position, two of UV, four of colour.
  EXPECT_EQ(v, (std::vector<float>{1, 2, 3, 0,    3, 1, 1, 1, 1, 4,    5,    6,    1,   3,
                                   0, 0, 0, 0.5f, 7, 8, 9, 2, 3, 0.2f, 0.2f, 0.2f, 0.2f}));
}

}  // namespace
}  // namespace tessaro

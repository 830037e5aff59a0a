/*
 * Checks the geometry behind effect elements: the transforms of a binding and a keypoint, texture
 * coordinates, and the vertices made by the drawers for billboards, decals, axis-locked quads and
 * grids. Descriptions are turned into parsed elements, so the element keys are tested together
 * with the arithmetic they control. Drawers take an element and optional factors, advance with
 * update and give their current shape as a snapshot. Expected values are small enough to follow by
 * hand and are compared exactly where no rotation rounds them.
 */
#include "scene/gfx_geom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/gfx_writer.h"

namespace tessaro {
namespace {

using testing::bare_decal;
using testing::bare_grid;
using testing::gfx_doc;
using testing::GfxElementDesc;
using testing::GfxKeyDesc;
using testing::set_key;

constexpr double PI = 3.14159265358979323846;

// Returns a copy, since the document is gone when the call ends. Tests that keep a drawer over
// several statements name the element first. Where it is a temporary, the drawer is used within
// the same expression, while the element still exists.
GfxElement element(const GfxElementDesc& d) { return gfx_doc({d}).elements.at(0); }

std::array<double, 3> apply(const Matrix& m, std::array<double, 3> p) {
  Vector v = m * Vector(p[0], p[1], p[2]);
  return {v[0], v[1], v[2]};
}

void expect_near3(std::array<double, 3> a, std::array<double, 3> b, double tol = 1e-9) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[size_t(i)], b[size_t(i)], tol) << i;
}

// The corners of a triangle list's first quad in corner order 0..3.
std::vector<std::array<double, 3>> quad_corners(const std::vector<float>& pos) {
  // QUAD_IDX = 0, 1, 2, 1, 3, 2: corner 3 is vertex 4.
  const size_t vtx[4] = {0, 1, 2, 4};
  std::vector<std::array<double, 3>> out;
  for (size_t v : vtx) out.push_back({pos[v * 3], pos[v * 3 + 1], pos[v * 3 + 2]});
  return out;
}

TEST(Transforms, EulerAnglesTurnAboutXYZInThatRole) {
  // Positive angles are right-handed: about X the Y axis goes to Z, about Y the Z axis goes to X,
  // and about Z the X axis goes to Y.
  Quaternion qx = quat_pw_euler(PI / 2, 0, 0);
  expect_near3(apply(quat_mat(qx.w, qx.x, qx.y, qx.z), {0, 1, 0}), {0, 0, 1});
  Quaternion qy = quat_pw_euler(0, PI / 2, 0);
  expect_near3(apply(quat_mat(qy.w, qy.x, qy.y, qy.z), {0, 0, 1}), {1, 0, 0});
  Quaternion qz = quat_pw_euler(0, 0, PI / 2);
  expect_near3(apply(quat_mat(qz.w, qz.x, qz.y, qz.z), {1, 0, 0}), {0, 1, 0});
  // quat_mat does not normalise: a doubled quaternion scales.
  EXPECT_NEAR(quat_mat(2, 0, 0, 0)(0, 0), 1.0, 1e-12);
  // The diagonal entry is 1 - 2(x² + z²), which for x = 2 is 1 - 8 = -7. The real part does not
  // enter the diagonal, so doubling it leaves the 1 above unchanged.
  EXPECT_NEAR(quat_mat(0, 2, 0, 0)(1, 1), -7.0, 1e-12);
}

TEST(Transforms, BindingTransformIsInTheViewerBasis) {
  Matrix m = mat_tran({1, 2, 3}, 0, 0, 0);
  // The viewer's x is minus the engine's z, its y is the engine's x and its z is the engine's y,
  // so (1, 2, 3) becomes (-3, 1, 2).
  expect_near3({m(0, 3), m(1, 3), m(2, 3)}, {-3, 1, 2});
  // A yaw about the engine's Y is a turn about the viewer's vertical Z.
  Matrix y = mat_tran({0, 0, 0}, 0, PI / 2, 0);
  expect_near3(apply(y, {0, 0, 1}), {0, 0, 1});
}

TEST(Transforms, KeypointScaleMovesThePositionUnlessScaleNoOffset) {
  GfxKeyframe kp;
  kp.position = {1, 0, 0};
  kp.scale = 2;
  // By default the scale is applied after the offset: (0 + 1) * 2 = 2. With the second argument
  // set, the point is scaled first and then moved, so 0 gives 1 and 1 gives 1 * 2 + 1 = 3. Turning
  // the third argument off drops the scale and leaves 1 + 1 = 2.
  expect_near3(apply(mat_keypoint(kp), {0, 0, 0}), {2, 0, 0});
  expect_near3(apply(mat_keypoint(kp, true), {0, 0, 0}), {1, 0, 0});
  expect_near3(apply(mat_keypoint(kp, true), {1, 0, 0}), {3, 0, 0});
  expect_near3(apply(mat_keypoint(kp, false, false), {1, 0, 0}), {2, 0, 0});
  EXPECT_TRUE(near_identity(mat_keypoint(GfxKeyframe{})));
}

TEST(Transforms, RollComesBeforeTheDirection) {
  GfxKeyframe kp;
  kp.rad_2d = PI / 2;
  // The direction stores its real part last, while quat_mat takes it first. The sine and cosine
  // are of half the turn, hence PI / 4 for a quarter turn.
  kp.direction = {std::sin(PI / 4), 0, 0, std::cos(PI / 4)};  // quarter turn about X
  // (1, 0, 0) rolls to (0, 1, 0) about Z, then X turns it to (0, 0, 1).
  expect_near3(apply(mat_keypoint(kp), {1, 0, 0}), {0, 0, 1});
}

TEST(TexCoords, AtlasFramesRunAlongRowsAndRepeat) {
  GfxElementDesc d = bare_decal(100, "d", 1, 1);
  set_key(d, "TexRow", "2");
  set_key(d, "TexCol", "4");
  set_key(d, "TexInterval", "100");
  GfxElement el = element(d);
  EXPECT_EQ(gfx_tex_wh(el), (std::array<double, 2>{0.25, 0.5}));
  // The interval of 100 ms puts 0.55 s in frame 5. With four columns that is row 1, column 1, so
  // the offset is (1 * 0.25, 1 * 0.5). Frame 8 is past the last of the eight and wraps to frame 0.
  EXPECT_EQ(gfx_tex_offset(el, 0.55), (std::array<double, 2>{0.25, 0.5}));
  EXPECT_EQ(gfx_tex_offset(el, 0.8), (std::array<double, 2>{0.0, 0.0}));
  EXPECT_EQ(gfx_tex_offset(el, 0.35), (std::array<double, 2>{0.75, 0.0}));
}

TEST(TexCoords, TileModeRepeatsAndScrolls) {
  GfxElementDesc d = bare_decal(100, "d", 1, 1);
  for (auto [k, v] : {std::pair{"TileMode", "1"}, {"TexCol", "3"}, {"TexRow", "2"}}) set_key(d, k, v);
  // The two speeds are repeated keys read in order, u and then v, so they are appended one after
  // the other.
  d.keys.push_back({"TexSpeed", "0.5"});
  d.keys.push_back({"TexSpeed", "0"});
  GfxElement el = element(d);
  EXPECT_EQ(gfx_tex_wh(el), (std::array<double, 2>{3, 2}));
  // At 0.5 a second for 2 seconds, u has moved by a full 1.0 and is not wrapped back to 0.
  EXPECT_EQ(gfx_tex_offset(el, 2.0), (std::array<double, 2>{1.0, 0.0}));
  EXPECT_EQ(decal_uv4(el, false), (std::array<float, 8>{0, 0, 3, 0, 0, 2, 3, 2}));
}

TEST(TexCoords, DecalCornerLayoutsAndFlags) {
  struct Case {
    const char* key;
    bool world;
    std::array<float, 8> uv;
  };
  const Case cases[] = {
      {nullptr, false, {0, 0, 1, 0, 0, 1, 1, 1}},    {"UReverse", false, {1, 0, 0, 0, 1, 1, 0, 1}},
      {"VReverse", false, {0, 1, 1, 1, 0, 0, 1, 0}}, {nullptr, true, {0, 1, 0, 0, 1, 1, 1, 0}},
      {"UReverse", true, {1, 1, 1, 0, 0, 1, 0, 0}},  {"VReverse", true, {0, 0, 0, 1, 1, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    GfxElementDesc d = bare_decal(100, "d", 1, 1);
    if (c.key) set_key(d, c.key, "1");
    EXPECT_EQ(decal_uv4(element(d), c.world), c.uv) << (c.key ? c.key : "-") << c.world;
  }
  GfxElementDesc x = bare_decal(100, "d", 1, 1);
  set_key(x, "UVExchg", "1");
  // The exchange swaps u and v within each corner, so corner 1 changes from (1, 0) to (0, 1).
  EXPECT_EQ(decal_uv4(element(x), false), (std::array<float, 8>{0, 0, 0, 1, 1, 0, 1, 1}));
}

TEST(BillboardDraw, WithoutKeypointSitsAtTheOriginInWhite) {
  GfxElementDesc d = bare_decal(101, "b", 2, 3);
  d.keypoints.clear();
  GfxElement el = element(d);
  BillboardDraw b(el, 1.5);
  std::vector<float> pos, col, size, rot;
  // The snapshot appends to the vectors it is given: three position values, four colour values,
  // two sizes and one rotation for each billboard. The effect scale of 1.5 is already in the
  // sizes, 2 * 1.5 and 3 * 1.5.
  b.append_snapshot(pos, col, size, rot);
  EXPECT_EQ(pos, (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(col, (std::vector<float>{1, 1, 1, 1}));
  EXPECT_EQ(size, (std::vector<float>{3, 4.5}));
}

TEST(BillboardDraw, SpinsAndKeepsAMinimumSize) {
  GfxElementDesc d = bare_decal(101, "b", 0, 0);
  d.keypoints[0].ctrls = {{101, {{"Vel", "2"}, {"Acc", "1"}}}};
  GfxElement el = element(d);
  BillboardDraw b(el);
  b.update(2.0);
  // The angle is Vel * t + Acc * t² / 2, here 4 + 2 = 6 radians after 2 seconds.
  EXPECT_DOUBLE_EQ(b.rot(), 2 * 2.0 + 0.5 * 1 * 4.0);
  std::vector<float> pos, col, size, rot;
  b.append_snapshot(pos, col, size, rot);
  EXPECT_EQ(size, (std::vector<float>{0.0001f, 0.0001f}));
}

TEST(Drawers, FaintKeypointColourSkipsDecalsAndGridsButNotBillboards) {
  GfxKeyDesc faint;
  // The alpha byte is 4, just under the limit of 5/255.
  faint.color = int64_t(0x04FFFFFF);
  GfxElement decal = element(bare_decal(100, "d", 1, 1, faint));
  GfxElementDesc c = bare_decal(100, "c", 1, 1, faint);
  GfxElement cyl_desc = element(set_key(c, "RotFromView", "1"));
  GfxElementDesc g = bare_grid("g", 2, 2);
  g.keypoints[0].color = faint.color;
  GfxElement grid = element(g);
  GfxElement bill = element(bare_decal(101, "b", 1, 1, faint));
  EXPECT_EQ(DecalMeshDraw(decal).skip(), "alpha < 5/255");
  EXPECT_EQ(CylBillDraw(cyl_desc).skip(), "alpha < 5/255");
  EXPECT_EQ(GridDecalDraw(grid).skip(), "alpha < 5/255");
  std::vector<float> pos, col, size, rot;
  BillboardDraw(bill).append_snapshot(pos, col, size, rot);
  EXPECT_EQ(rot.size(), 1u);
  // The effect alpha counts too.
  EXPECT_EQ(DecalMeshDraw(element(bare_decal(100, "d", 1, 1)), 0.01).skip(), "alpha < 5/255");
  EXPECT_EQ(DecalMeshDraw(element(bare_decal(100, "d", 1, 1)), 0.02).skip(), "");
}

TEST(DecalMeshDraw, AnchorAndNoScaleFlags) {
  GfxElementDesc d = bare_decal(100, "d", 2, 4);
  // The first OrgPt is for x and the second for y. Here 0 puts the left edge on the origin and 1
  // puts the top edge there, so the quad spreads to the right and downwards.
  d.keys.push_back({"OrgPt", "0"});
  d.keys.push_back({"OrgPt", "1"});
  GfxElement el = element(d);
  std::vector<std::array<double, 3>> c = quad_corners(DecalMeshDraw(el).snapshot().positions);
  EXPECT_EQ(c, (std::vector<std::array<double, 3>>{{0, 0, 0}, {2, 0, 0}, {0, -4, 0}, {2, -4, 0}}));

  GfxKeyDesc big;
  big.scale = 2;
  GfxElementDesc n = bare_decal(100, "n", 2, 4, big);
  n.keys.push_back({"NoScale", "1"});
  n.keys.push_back({"NoScale", "0"});
  std::array<double, 4> s = decal_sizes(element(n), 2.0);
  // The results are half extents, the width pair before the height pair. NoScale is set for the
  // width alone, so 2 / 2 = 1 stays and 4 / 2 * 2 = 4 takes the scale. A second scaling by the
  // transform would put corner 0 at (-2, 8, 0).
  EXPECT_EQ(s, (std::array<double, 4>{1, 1, 4, 4}));
  // The keypoint scale is in the sizes, not applied again by the transform.
  std::vector<std::array<double, 3>> nc = quad_corners(DecalMeshDraw(element(n)).snapshot().positions);
  EXPECT_EQ(nc[0], (std::array<double, 3>{-1, 4, 0}));
}

TEST(DecalMeshDraw, CrossedQuadsShareCoordinates) {
  TriangleArrays m = DecalMeshDraw(element(bare_decal(102, "x", 2, 2))).snapshot();
  ASSERT_EQ(m.vertex_count(), 12u);
  EXPECT_EQ(quad_corners(m.positions),
            (std::vector<std::array<double, 3>>{{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}}));
  // The second quad stands at right angles to the first, in the plane x = 0. Its corners match the
  // first quad's in order, so both can use the same texture coordinates.
  std::vector<float> second(m.positions.begin() + 18, m.positions.end());
  EXPECT_EQ(quad_corners(second),
            (std::vector<std::array<double, 3>>{{0, 1, 1}, {0, 1, -1}, {0, -1, 1}, {0, -1, -1}}));
  EXPECT_EQ(std::vector<float>(m.uvs.begin(), m.uvs.begin() + 12),
            std::vector<float>(m.uvs.begin() + 12, m.uvs.end()));
  EXPECT_EQ(m.colors.size(), 48u);
}

TEST(DecalMeshDraw, RollAndSpinTurnAboutLocalZ) {
  GfxKeyDesc k;
  k.rad_2d = PI / 2;
  k.position = {5, 0, 0};
  GfxElement el = element(bare_decal(100, "d", 2, 2, k));
  std::vector<std::array<double, 3>> c = quad_corners(DecalMeshDraw(el).snapshot().positions);
  // corner 1 (1, 1, 0) turns to (-1, 1, 0) and moves to the keypoint.
  EXPECT_NEAR(c[1][0], 4.0, 1e-6);
  EXPECT_NEAR(c[1][1], 1.0, 1e-6);

  GfxKeyDesc plain;
  GfxElementDesc s = bare_decal(100, "s", 2, 2, plain);
  // A speed of π radians a second for half a second is π / 2. This quad has no roll and no offset,
  // so corner 1 shows the spin alone.
  s.keypoints[0].ctrls = {{101, {{"Vel", "3.14159265358979"}, {"Acc", "0"}}}};
  GfxElement spin = element(s);
  DecalMeshDraw d(spin);
  d.update(0.5);  // a quarter turn
  std::vector<std::array<double, 3>> sc = quad_corners(d.snapshot().positions);
  EXPECT_NEAR(sc[1][0], -1.0, 1e-5);
  EXPECT_NEAR(sc[1][1], 1.0, 1e-5);
}

TEST(CylBillDraw, TurnsAboutItsAxisTowardsTheCamera) {
  GfxKeyDesc k;
  k.rad_2d = 1.0;  // no effect on an axis-locked quad
  GfxElementDesc d = bare_decal(100, "c", 2, 4, k);
  set_key(d, "RotFromView", "1");
  GfxElement el = element(d);
  CylBillDraw c(el, 1.0);
  ASSERT_EQ(c.skip(), "");
  Matrix id;
  std::optional<TriangleArrays> m = c.snapshot_world(id, {10, 0, 0});
  ASSERT_TRUE(m);
  // The length of 4 lies along the axis between corners 0 and 1, and the width of 2 goes across
  // it. The cross product gives the direction +Y, so corners 0 and 1 are at y = 1 and corner 2 is
  // at y = -1.
  std::vector<std::array<double, 3>> q = quad_corners(m->positions);
  // Axis +Z, view along -X... up = view x axis = (-10, 0, 0) x (0, 0, 1) = (0, 10, 0).
  EXPECT_EQ(q[0], (std::array<double, 3>{0, 1, -2}));
  EXPECT_EQ(q[1], (std::array<double, 3>{0, 1, 2}));
  EXPECT_EQ(q[2], (std::array<double, 3>{0, -1, -2}));
  // The camera on the axis: nothing this frame, the next frame is fresh.
  EXPECT_FALSE(c.snapshot_world(id, {0, 0, 7}));
  EXPECT_TRUE(c.snapshot_world(id, {0, 3, 7}));
}

TEST(GridDecalDraw, TrianglesCoordinatesAndSkips) {
  TriangleArrays m = GridDecalDraw(element(bare_grid("g", 2, 2))).snapshot();
  // The cell's points are split into triangles 0, 1, 2 and 1, 3, 2, the same order as a quad's.
  EXPECT_EQ(m.positions, (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
  EXPECT_EQ(m.uvs, (std::vector<float>{0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 1}));
  // A grid of 3 by 4 points has 2 * 3 cells with 6 vertices each.
  EXPECT_EQ(GridDecalDraw(element(bare_grid("g", 3, 4))).snapshot().vertex_count(), 6u * 2 * 3);

  struct Case {
    const char* key;
    const char* skip;
  };
  for (Case c : {Case{"RotFromView", "RotFromView"}, Case{"MatchGrnd", "MatchGrnd"}}) {
    GfxElementDesc g = bare_grid("g", 2, 2);
    set_key(g, "RotFromView", "1");
    if (std::string(c.key) == "MatchGrnd") set_key(g, "RotFromView", "0");
    // MatchGrnd is set in both cases, so the first one shows that RotFromView is reported ahead of
    // it when both apply.
    set_key(g, "MatchGrnd", "1");
    EXPECT_EQ(GridDecalDraw(element(g)).skip(), c.skip);
  }
  EXPECT_EQ(GridDecalDraw(element(bare_grid("g", 1, 5))).skip(), "битая сетка");
}

TEST(GridDecalDraw, ExchangedAxesScrollTheOtherCoordinate) {
  GfxElementDesc g = bare_grid("g", 2, 2);
  set_key(g, "TileMode", "1");
  set_key(g, "UVExchg", "1");
  // The speed is given for the first coordinate, and the exchange makes it move the second. The
  // step of 0.25 is exact in a float, so the results can be compared without a tolerance.
  g.keys.push_back({"TexSpeed", "1"});
  g.keys.push_back({"TexSpeed", "0"});
  GfxElement el = element(g);
  GridDecalDraw d(el);
  TriangleArrays before = d.snapshot();
  d.update(0.25);
  TriangleArrays after = d.snapshot();
  for (size_t i = 0; i < before.uvs.size(); i += 2) {
    EXPECT_EQ(after.uvs[i], before.uvs[i]);
    EXPECT_EQ(after.uvs[i + 1], before.uvs[i + 1] + 0.25f);
  }
}

TEST(GridDecalDraw, KeypointScaleOnlyWithAffByScl) {
  for (const char* aff : {"0", "1"}) {
    GfxElementDesc g = bare_grid("g", 2, 2);
    g.keypoints[0].scale = 3;
    set_key(g, "AffByScl", aff);
    TriangleArrays m = GridDecalDraw(element(g)).snapshot();
    // Index 3 is the x of the second vertex, one unit from the corner before scaling. Without
    // AffByScl the keypoint's scale of 3 must not reach it.
    EXPECT_EQ(m.positions[3], aff[0] == '1' ? 3.0f : 1.0f) << aff;
  }
}

TEST(Drawers, DamagedNumbersNeverGiveNaNVertices) {
  GfxKeyDesc k;
  k.position = {NAN, 0, 0};
  // The value 1e39 fits in a double but exceeds the largest float, about 3.4e38. It would become
  // infinite in the vertex array, and infinity times zero or minus infinity gives NaN. The checks
  // ask for finite numbers, which rules out both.
  std::vector<GfxElementDesc> cases = {bare_decal(100, "d", 1e39, 1, k), bare_decal(102, "x", 1, NAN),
                                       bare_decal(100, "d", INFINITY, 1)};
  GfxElementDesc g = bare_grid("g", 2, 2);
  g.keypoints[0].position = {1e39, 0, 0};
  for (const GfxElementDesc& d : cases) {
    GfxElement el = element(d);
    TriangleArrays m = DecalMeshDraw(el).snapshot();
    for (float f : m.positions) EXPECT_TRUE(std::isfinite(f));
  }
  for (float f : GridDecalDraw(element(g)).snapshot().positions) EXPECT_TRUE(std::isfinite(f));
}

}  // namespace
}  // namespace tessaro

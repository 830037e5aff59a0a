// The draw list: the cube's texture and the draw order.
#include "render/draw_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "render/gl_mesh.h"

namespace tessaro {
namespace {

TEST(Checker, CellsOfEightPixels) {
  const std::vector<uint8_t> px = checker_rgba(64);
  ASSERT_EQ(px.size(), 64u * 64 * 4);
  struct Case {
    int x, y;
    bool light;
  };
  // A cell is light when x/8 + y/8 is even: (8,0) gives 1, dark; (63,0) gives 7, dark; (63,63)
  // gives 14, light. The points sit on both sides of the cell edges.
  const Case cases[] = {{0, 0, true}, {7, 7, true},   {8, 0, false}, {0, 8, false},
                        {8, 8, true}, {63, 0, false}, {63, 63, true}};
  for (const Case& c : cases) {
    // Rows follow each other with 4 bytes per pixel, so (0,8) starts at byte 2048.
    const uint8_t* p = &px[(size_t(c.y) * 64 + size_t(c.x)) * 4];
    const std::array<int, 4> got{p[0], p[1], p[2], p[3]};
    const std::array<int, 4> want =
        c.light ? std::array<int, 4>{230, 200, 90, 255} : std::array<int, 4>{60, 70, 120, 255};
    EXPECT_EQ(got, want) << c.x << "," << c.y;
  }
}

TEST(DrawOrder, OpaqueFirstThenBlendEachInFileOrder) {
  std::vector<DrawEntry> entries;
  const char* modes[] = {"blend", "opaque", "blend", "mask", "opaque"};
  // The alpha carries the entry's original index, so the order can be read back after sorting.
  // Entries of the same group must keep their relative order: 1, 3, 4, then 0, 2.
  for (int i = 0; i < 5; ++i) entries.push_back({nullptr, modes[i], false, float(i)});
  sort_draw_entries(entries);
  std::vector<float> order;
  for (const DrawEntry& e : entries) order.push_back(e.diffuse_alpha);
  // Unknown modes count as opaque.
  EXPECT_EQ(order, (std::vector<float>{1, 3, 4, 0, 2}));
}

}  // namespace
}  // namespace tessaro

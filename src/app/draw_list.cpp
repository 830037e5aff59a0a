// The draw list (see draw_list.h).
#include "app/draw_list.h"

#include <algorithm>

#include "render/gl_mesh.h"

namespace tessaro {

std::vector<uint8_t> checker_rgba(int n) {
  if (n <= 0) return {};
  std::vector<uint8_t> px(size_t(n) * size_t(n) * 4);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      uint8_t* p = &px[(size_t(y) * size_t(n) + size_t(x)) * 4];
      // Integer division gives the cell: pixel (9, 20) lies in column 1, row 2, and the sum 3 is
      // odd, so it takes the dark colour.
      const bool even = (x / 8 + y / 8) % 2 == 0;
      p[0] = even ? 230 : 60;
      p[1] = even ? 200 : 70;
      p[2] = even ? 90 : 120;
      p[3] = 255;
    }
  return px;
}

void sort_draw_entries(std::vector<DrawEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const DrawEntry& a, const DrawEntry& b) {
    // Only two keys exist, so entries of one kind compare equal and the stable sort leaves them in
    // file order.
    auto key = [](const DrawEntry& e) { return e.alpha_mode == "blend" ? 2 : 0; };
    return key(a) < key(b);
  });
}

}  // namespace tessaro

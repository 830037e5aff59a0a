#include "image/quantize.h"

#include <algorithm>
#include <array>
#include <bit>

namespace tessaro {

namespace {

struct Colour {
  uint32_t rgb;    // 0xRRGGBB
  uint32_t count;  // pixels of this colour
  uint32_t index;  // palette entry it maps to
  uint32_t pos;    // place in the list before the splits reordered it
};

inline uint32_t channel(uint32_t rgb, int c) { return (rgb >> (16 - 8 * c)) & 0xFF; }

inline uint32_t pack(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

// Distinct colours with their pixel counts, and for every pixel the
// position of its colour in that list.
struct Histogram {
  std::vector<Colour> colours;
  std::vector<uint32_t> pixel_colour;
};

Histogram count_colours(const RgbImage& image) {
  Histogram h;
  const size_t n = image.pixel_count();
  h.pixel_colour.resize(n);
  size_t cap = 1024;
  while (cap < 2 * n && cap < (size_t(1) << 25)) cap <<= 1;
  const uint32_t mask = uint32_t(cap - 1);
  const int shift = 32 - std::countr_zero(cap);
  // Open addressing; a slot holds a list position + 1, 0 when empty.
  std::vector<uint32_t> slots(cap, 0);
  const uint8_t* p = image.pixels.data();
  uint32_t last_rgb = 0xFFFFFFFF, last_pos = 0;
  for (size_t i = 0; i < n; ++i, p += 3) {
    uint32_t rgb = pack(p);
    if (rgb != last_rgb) {
      uint32_t s = (rgb * 0x9E3779B1u) >> shift;
      for (;;) {
        uint32_t v = slots[s];
        if (v == 0) {
          h.colours.push_back({rgb, 0, 0, uint32_t(h.colours.size())});
          slots[s] = uint32_t(h.colours.size());
          last_pos = uint32_t(h.colours.size() - 1);
          break;
        }
        if (h.colours[v - 1].rgb == rgb) {
          last_pos = v - 1;
          break;
        }
        s = (s + 1) & mask;
      }
      last_rgb = rgb;
    }
    h.colours[last_pos].count++;
    h.pixel_colour[i] = last_pos;
  }
  return h;
}

struct Box {
  size_t begin = 0, end = 0;  // range of the colour list
  uint64_t weight = 0;
  std::array<uint64_t, 3> sum{};
  std::array<double, 3> spread{};
  int axis = 0;
  double key = 0;  // the largest spread; 0 when the box holds one colour
};

void measure(Box& b, const std::vector<Colour>& cols) {
  b.weight = 0;
  b.sum = {};
  std::array<uint64_t, 3> sq{};
  for (size_t i = b.begin; i < b.end; ++i) {
    uint64_t n = cols[i].count;
    b.weight += n;
    for (int c = 0; c < 3; ++c) {
      uint64_t v = channel(cols[i].rgb, c);
      b.sum[size_t(c)] += v * n;
      sq[size_t(c)] += v * v * n;
    }
  }
  b.key = 0;
  b.axis = 0;
  for (int c = 0; c < 3; ++c) {
    double s = double(b.sum[size_t(c)]);
    double spread = double(sq[size_t(c)]) - s * s / double(b.weight);
    // Exact integers in, so a single-valued channel gives exactly 0 up to
    // rounding; treat anything tiny as no spread.
    if (spread < 0.5) spread = 0;
    b.spread[size_t(c)] = spread;
    if (spread > b.key) {
      b.key = spread;
      b.axis = c;
    }
  }
}

// Orders the box's colours by the box's axis (stable counting sort) and
// returns the position of the first colour of the upper half.
size_t split_point(const Box& b, std::vector<Colour>& cols, std::vector<Colour>& tmp) {
  const int c = b.axis;
  std::array<uint64_t, 256> weight{};
  std::array<uint32_t, 257> start{};
  for (size_t i = b.begin; i < b.end; ++i) {
    uint32_t v = channel(cols[i].rgb, c);
    weight[v] += cols[i].count;
    start[v + 1]++;
  }
  for (int v = 0; v < 256; ++v) start[size_t(v) + 1] += start[size_t(v)];
  tmp.resize(b.end - b.begin);
  std::array<uint32_t, 257> next = start;
  for (size_t i = b.begin; i < b.end; ++i) tmp[next[channel(cols[i].rgb, c)]++] = cols[i];
  std::copy(tmp.begin(), tmp.end(), cols.begin() + std::ptrdiff_t(b.begin));

  // Weighted median: the smallest value whose cumulative weight reaches
  // half; the lower half holds the values up to it, unless that leaves the
  // upper half empty.
  uint64_t cum = 0;
  int median = 255;
  for (int v = 0; v < 256; ++v) {
    cum += weight[size_t(v)];
    if (2 * cum >= b.weight) {
      median = v;
      break;
    }
  }
  size_t cut = start[size_t(median) + 1];
  if (cut >= b.end - b.begin) cut = start[size_t(median)];
  return b.begin + cut;
}

uint32_t dist2(uint32_t a, const uint8_t* p) {
  int dr = int(channel(a, 0)) - p[0], dg = int(channel(a, 1)) - p[1], db = int(channel(a, 2)) - p[2];
  return uint32_t(dr * dr + dg * dg + db * db);
}

// Nearest palette entry to each distinct colour, starting from the entry of
// the colour's own box and searching outwards along red.
void map_colours(std::vector<Colour>& cols, const std::vector<uint8_t>& palette) {
  const int k = int(palette.size() / 3);
  std::vector<int> by_red(static_cast<size_t>(k));
  for (int i = 0; i < k; ++i) by_red[size_t(i)] = i;
  std::stable_sort(by_red.begin(), by_red.end(),
                   [&](int a, int b) { return palette[size_t(a) * 3] < palette[size_t(b) * 3]; });
  std::vector<int> red(static_cast<size_t>(k));
  for (int i = 0; i < k; ++i) red[size_t(i)] = palette[size_t(by_red[size_t(i)]) * 3];
  for (Colour& col : cols) {
    uint32_t best = col.index;
    uint32_t best_d = dist2(col.rgb, &palette[size_t(best) * 3]);
    if (best_d == 0) continue;
    int r = int(channel(col.rgb, 0));
    int mid = int(std::lower_bound(red.begin(), red.end(), r) - red.begin());
    auto consider = [&](int j) {
      uint32_t idx = uint32_t(by_red[size_t(j)]);
      uint32_t d = dist2(col.rgb, &palette[size_t(idx) * 3]);
      if (d < best_d || (d == best_d && idx < best)) {
        best_d = d;
        best = idx;
      }
    };
    for (int j = mid; j < k; ++j) {
      int dr = red[size_t(j)] - r;
      if (uint32_t(dr * dr) > best_d) break;
      consider(j);
    }
    for (int j = mid - 1; j >= 0; --j) {
      int dr = r - red[size_t(j)];
      if (uint32_t(dr * dr) > best_d) break;
      consider(j);
    }
    col.index = best;
  }
}

}  // namespace

IndexedImage median_cut(const RgbImage& image, int max_colours) {
  max_colours = std::clamp(max_colours, 1, 256);
  IndexedImage out;
  out.width = image.width;
  out.height = image.height;
  Histogram h = count_colours(image);
  std::vector<Colour>& cols = h.colours;
  if (cols.empty()) {
    out.palette = {0, 0, 0};
    return out;
  }

  if (cols.size() <= size_t(max_colours)) {
    out.palette.resize(cols.size() * 3);
    for (size_t i = 0; i < cols.size(); ++i) {
      cols[i].index = uint32_t(i);
      for (int c = 0; c < 3; ++c) out.palette[i * 3 + size_t(c)] = uint8_t(channel(cols[i].rgb, c));
    }
  } else {
    std::vector<Box> boxes;
    boxes.reserve(size_t(max_colours));
    boxes.push_back({});
    boxes[0].end = cols.size();
    measure(boxes[0], cols);
    std::vector<Colour> tmp;
    while (boxes.size() < size_t(max_colours)) {
      size_t pick = 0;
      for (size_t i = 1; i < boxes.size(); ++i)
        if (boxes[i].key > boxes[pick].key) pick = i;
      if (boxes[pick].key <= 0) break;
      size_t cut = split_point(boxes[pick], cols, tmp);
      Box upper;
      upper.begin = cut;
      upper.end = boxes[pick].end;
      boxes[pick].end = cut;
      measure(boxes[pick], cols);
      measure(upper, cols);
      boxes.push_back(upper);
    }
    out.palette.resize(boxes.size() * 3);
    for (size_t b = 0; b < boxes.size(); ++b) {
      const Box& box = boxes[b];
      for (int c = 0; c < 3; ++c)
        out.palette[b * 3 + size_t(c)] =
            uint8_t((box.sum[size_t(c)] * 2 + box.weight) / (2 * box.weight));  // rounded mean
      for (size_t i = box.begin; i < box.end; ++i) cols[i].index = uint32_t(b);
    }
    map_colours(cols, out.palette);
  }

  // The splits reordered the list; pixels refer to the original order.
  std::vector<uint8_t> index_of(cols.size());
  for (const Colour& c : cols) index_of[c.pos] = uint8_t(c.index);
  out.indices.resize(image.pixel_count());
  for (size_t i = 0; i < out.indices.size(); ++i) out.indices[i] = index_of[h.pixel_colour[i]];
  return out;
}

}  // namespace tessaro

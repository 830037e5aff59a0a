// Median-cut colour reduction.
#pragma once

#include "image/image.h"

namespace tessaro {

// Reduces `image` to at most `max_colours` (1 to 256) colours:
//   1. the distinct colours are counted;
//   2. if there are no more than max_colours of them, they are the palette
//      and the result is exact;
//   3. otherwise, starting from one box holding every colour, the box whose
//      weighted spread along one channel (sum over its pixels of the squared
//      distance from the box's mean in that channel) is largest is split
//      along that channel at the weighted median, until there are
//      max_colours boxes or no box holds two colours;
//   4. each box's colour is the mean of its pixels (weighted by pixel count);
//   5. each distinct colour maps to its nearest palette colour (squared RGB
//      distance, the lowest index on a tie), searched once per colour.
// No palette entry is removed, even one that no pixel ends up using. The
// palette is ordered by the boxes' creation; the result depends only on the
// image.
IndexedImage median_cut(const RgbImage& image, int max_colours = 256);

}  // namespace tessaro

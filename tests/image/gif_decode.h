// Reading GIF bytes back with giflib, for the tests of what we write.
#pragma once

#include <gif_lib.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/image.h"

namespace tessaro::testing {

// The negative defaults remain when an image has no graphics control block. `transparent` starts
// at -2 because giflib uses -1 for "no transparent colour", so a missing block and a block without
// transparency stay distinguishable.
struct DecodedFrame {
  int left = 0, top = 0, width = 0, height = 0;
  int delay_cs = -1;  // hundredths of a second, -1 without a control block
  int disposal = -1;
  int transparent = -2;
  std::vector<uint8_t> palette;  // the local colour table as stored
  std::vector<uint8_t> indices;
  RgbImage rgb;  // through the palette
};

struct DecodedGif {
  std::string error;  // "" when giflib read it
  std::string version;
  int width = 0, height = 0;
  bool global_map = false;
  int loop_count = -1;  // from NETSCAPE2.0, -1 when absent
  std::vector<DecodedFrame> frames;
};

inline DecodedGif decode_gif(const std::string& bytes) {
  struct Src {
    const std::string* b;
    size_t pos;
  } src{&bytes, 0};
  // Copies at most what is left and returns that count, so a read past the end comes back short
  // instead of running off the string. giflib takes a short read as an error, which is how
  // truncated data shows up in `error`.
  auto input = [](GifFileType* g, GifByteType* out, int n) -> int {
    auto* s = static_cast<Src*>(g->UserData);
    size_t k = std::min(size_t(n), s->b->size() - s->pos);
    std::memcpy(out, s->b->data() + s->pos, k);
    s->pos += k;
    return int(k);
  };
  DecodedGif d;
  // Taken from the raw bytes before giflib sees them, so it is filled in even when decoding fails
  // later. Input shorter than six bytes leaves it empty.
  if (bytes.size() >= 6) d.version = bytes.substr(0, 6);
  int err = 0;
  GifFileType* g = DGifOpen(&src, input, &err);
  if (!g) {
    d.error = GifErrorString(err);
    return d;
  }
  // A failed slurp still owns a handle, so it is closed here. The error text is taken first,
  // because closing frees `g`.
  if (DGifSlurp(g) == GIF_ERROR) {
    d.error = GifErrorString(g->Error);
    DGifCloseFile(g, &err);
    return d;
  }
  d.width = g->SWidth;
  d.height = g->SHeight;
  d.global_map = g->SColorMap != nullptr;
  // giflib files the extensions before an image with that image.
  auto find_loop = [&](const ExtensionBlock* blocks, int count) {
    // The loop count spans two neighbouring blocks: the 11-byte application name, then a sub-block
    // of 1, low byte, high byte. Sub-block bytes 1, 44, 1 give 44 | 1 << 8 = 300. Stopping at
    // `count - 1` keeps `blocks[i + 1]` in range.
    for (int i = 0; i + 1 < count; ++i) {
      const ExtensionBlock& a = blocks[i];
      const ExtensionBlock& b = blocks[i + 1];
      if (a.Function == APPLICATION_EXT_FUNC_CODE && a.ByteCount == 11 &&
          std::memcmp(a.Bytes, "NETSCAPE2.0", 11) == 0 && b.ByteCount == 3 && b.Bytes[0] == 1)
        d.loop_count = b.Bytes[1] | b.Bytes[2] << 8;
    }
  };
  find_loop(g->ExtensionBlocks, g->ExtensionBlockCount);
  if (g->ImageCount > 0) find_loop(g->SavedImages[0].ExtensionBlocks, g->SavedImages[0].ExtensionBlockCount);
  for (int i = 0; i < g->ImageCount; ++i) {
    const SavedImage& im = g->SavedImages[i];
    DecodedFrame f;
    f.left = im.ImageDesc.Left;
    f.top = im.ImageDesc.Top;
    f.width = im.ImageDesc.Width;
    f.height = im.ImageDesc.Height;
    GraphicsControlBlock gcb;
    if (DGifSavedExtensionToGCB(g, i, &gcb) == GIF_OK) {
      f.delay_cs = gcb.DelayTime;
      f.disposal = gcb.DisposalMode;
      f.transparent = gcb.TransparentColor;
    }
    const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : g->SColorMap;
    if (map)
      for (int c = 0; c < map->ColorCount; ++c)
        f.palette.insert(f.palette.end(), {map->Colors[c].Red, map->Colors[c].Green, map->Colors[c].Blue});
    // giflib stores one byte per pixel here. The copy has to be made before DGifCloseFile, which
    // frees the raster.
    f.indices.assign(im.RasterBits, im.RasterBits + size_t(f.width) * size_t(f.height));
    f.rgb = RgbImage(f.width, f.height);
    // An index past the palette becomes black rather than an out-of-range read: index 5 with 4
    // entries asks for byte 15 of 12 and yields 0.
    for (size_t p = 0; p < f.indices.size(); ++p)
      for (int c = 0; c < 3; ++c)
        f.rgb.pixels[p * 3 + size_t(c)] = size_t(f.indices[p]) * 3 + size_t(c) < f.palette.size()
                                              ? f.palette[size_t(f.indices[p]) * 3 + size_t(c)]
                                              : 0;
    if (!im.ImageDesc.ColorMap) f.palette.clear();  // only local tables count as the frame's own
    d.frames.push_back(std::move(f));
  }
  DGifCloseFile(g, &err);
  return d;
}

}  // namespace tessaro::testing

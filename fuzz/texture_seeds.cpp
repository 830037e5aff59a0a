#include "formats/texture.h"
#include "seeds.h"
#include "support/texture_writer.h"

using namespace tessaro::testing;

TESSARO_FUZZ_SEEDS(texture_fuzz) {
  const tessaro::Image img = pattern_image(9, 6, true);
  std::vector<std::string> seeds;
  for (int kind : {1, 3, 5}) seeds.push_back(dds_dxt_blocks(9, 6, kind, encode_dxt_blocks(img, kind)));
  for (DdsLayout l :
       {DdsLayout::A8R8G8B8, DdsLayout::R8G8B8, DdsLayout::R5G6B5, DdsLayout::A4R4G4B4, DdsLayout::A8L8})
    seeds.push_back(dds_packed(img, l));
  seeds.push_back(png(img));
  seeds.push_back(jpeg(img, 80));
  seeds.push_back(bmp24(img));
  seeds.push_back(tga(img, 4, true));
  seeds.push_back(tga(img, 3, false, true));
  seeds.push_back(tga(img, 1, false));
  // Headers that declare large images: one-bit PNG bombs past the byte limit
  // and past the side limit, one within both (64 MiB decoded), and DDS
  // headers of large block images.
  seeds.push_back(png_bomb(12000, 12000));
  seeds.push_back(png_bomb(23168, 23168));
  seeds.push_back(png_bomb(4096, 4096));
  for (uint32_t side : {8192u, 16384u, 32768u})
    seeds.push_back(dds_header(side, side, 0x4, fourcc_code("DXT1"), 0, 0, 0, 0, 0) +
                    std::string(4096, '\0'));
  return seeds;
}

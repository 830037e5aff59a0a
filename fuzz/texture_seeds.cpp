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
  return seeds;
}

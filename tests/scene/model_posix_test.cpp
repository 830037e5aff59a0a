// A FIFO or a link to a device given as the entry itself fails the load at
// once with a clear text, whatever its extension.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "formats/error.h"
#include "platform/console.h"
#include "scene/model.h"
#include "support/memory_limit.h"
#include "support/scene_writer.h"
#include "support/texture_writer.h"
#include "support/writer.h"

namespace tessaro {
namespace {

TEST(ModelPosix, ASpecialFileAsTheEntryFailsWithoutBlocking) {
  testing::TempTree t("model_special");
  // A bare mesh entry is looked up as a regular file first, so it is "not
  // found"; the documents are opened and refused.
  struct Case {
    std::string name;
    std::string text;
  } cases[] = {
      {"f.ecm", "не обычный файл: '"}, {"f.smd", "не обычный файл: '"}, {"f.ski", ".ski не найден: "}};
  for (const Case& c : cases) {
    const std::string name = c.name;
    const std::string fifo = t.path(name);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = t.path("zero_" + name);
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    for (const std::string& p : {fifo, zero}) {
      try {
        load_model(p);
        ADD_FAILURE() << "loaded " << p;
      } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find(c.text + p), std::string::npos) << e.what();
      }
    }
  }
}

// A 200 KB one-bit PNG of 12000 x 12000 as a model's texture once took
// 1.2 GB; now the mesh loads without it and the "[DDS]" line says why.
TEST(ModelLimits, ADecompressionBombTextureStaysWithinMemory) {
  if (!testing::memory_limits_work()) GTEST_SKIP() << "no memory limit under the sanitizers";
  testing::TempTree t("model_bomb");
  t.file("m/bomb.png", testing::png_bomb(12000, 12000));
  testing::SkiDesc d;
  d.textures = {"bomb.png"};
  d.meshes = {testing::make_box("body", {0, 0, 0}, {1, 1, 1}, false)};
  const std::string ski = t.file("m/m.ski", testing::write_ski(d));
  const std::string got = testing::run_limited(512ull << 20, 60, [&] {
    std::FILE* log = std::tmpfile();
    set_console_destination(log);
    const Model m = load_model(ski);
    std::string text(4096, '\0');
    std::rewind(log);
    text.resize(std::fread(text.data(), 1, text.size(), log));
    return std::string(m.meshes.at(0).tex_rgba ? "texture" : "none") + " " + text;
  });
  EXPECT_NE(got.find("none [DDS] не декодировано '"), std::string::npos) << got;
  EXPECT_NE(got.find("PNG: 12000x12000 would take 576000000 bytes decoded, more than the limit"),
            std::string::npos)
      << got;
}

}  // namespace
}  // namespace tessaro

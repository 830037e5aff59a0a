// A FIFO or a link to a device given as the entry itself fails the load at
// once with a clear text, whatever its extension.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/error.h"
#include "scene/model.h"
#include "support/scene_writer.h"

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

}  // namespace
}  // namespace tessaro

// --simulate: one emitter of an effect document, its snapshot as JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "support/gfx_writer.h"
#include "support/tool_run.h"
#include "support/writer.h"

namespace tessaro {
namespace {

using namespace tessaro::testing;

ToolRun simulate(const std::vector<std::string>& args) { return run_cli(cli_simulate, args); }

class SimulateCli : public ::testing::Test {
 protected:
  void SetUp() override {
    GfxDesc d;
    // The decal comes first so that the emitter is element 1: the default choice has to skip an
    // element, and --element 0 names one that cannot be simulated.
    d.elements = {
        bare_decal(101, "q", 1, 1),
        bare_emitter(
            "e", {{"EmissionRate", "20"}, {"Angle", "0.5"}, {"Speed", "1"}, {"RotMax", "2"}, {"TTL", "5"}})};
    file_ = write_file(tree_.path("fx.gfx"), write_gfx(d));
  }
  TempTree tree_{"simulate_cli"};
  std::string file_;
};

TEST_F(SimulateCli, PrintsCapacityLiveCountAndSnapshot) {
  ToolRun r = simulate({file_, "--steps", "5", "--dt", "0.1"});
  ASSERT_EQ(r.rc, 0) << r.out;
  nlohmann::json j = r.json();
  EXPECT_EQ(j["element"], 1);  // the first emitter, numbered as --dump numbers elements
  EXPECT_EQ(j["cap"], 128);    // floor(20 * 5 * 1.2) + 8
  // Five steps of 0.1 s at 20 a second spawn 10 particles, and with a TTL of 5 s none has died
  // yet.
  EXPECT_EQ(j["alive"], 10);
  ASSERT_EQ(j["positions"].size(), 10u);
  EXPECT_EQ(j["positions"][0].size(), 3u);
  EXPECT_EQ(j["colors"][9].size(), 4u);
  EXPECT_EQ(j["sizes"].size(), 10u);
  EXPECT_EQ(j["rotations"].size(), 10u);
  // float32 values in their shortest form: the default size 0.5 * (0.2 + 0.2).
  EXPECT_NE(r.out.find("0.2,"), std::string::npos);
  EXPECT_EQ(j["positions"][9], nlohmann::json::array({0.0, 0.0, 0.0}));  // spawned by the last update
}

TEST_F(SimulateCli, SeedScaleAndPrewarmChangeTheRun) {
  nlohmann::json base = simulate({file_, "--steps", "24"}).json();
  // With --steps 0 the prewarm alone moves the emitter, so equal positions mean that it makes the
  // same updates as the 24 steps of the base run.
  nlohmann::json warm = simulate({file_, "--steps", "0", "--prewarm", "0.8"}).json();
  EXPECT_EQ(warm["positions"], base["positions"]);  // prewarm(0.8) is 24 updates of 1/30 s
  // Giving 1234 changes nothing because it is the default seed. Rotations are compared since
  // RotMax makes them depend on the random numbers.
  EXPECT_EQ(simulate({file_, "--steps", "24", "--seed", "1234"}).json()["rotations"], base["rotations"]);
  EXPECT_NE(simulate({file_, "--steps", "24", "--seed", "99"}).json()["rotations"], base["rotations"]);
  nlohmann::json big = simulate({file_, "--steps", "24", "--scale", "2"}).json();
  // Both runs share the default seed, so the first particle is the same one and the scale alone
  // accounts for its doubled size.
  EXPECT_DOUBLE_EQ(big["sizes"][0].get<double>(), 2 * base["sizes"][0].get<double>());
}

TEST_F(SimulateCli, BadArgumentsAndBadInput) {
  GfxDesc none;
  none.elements = {bare_decal(101, "q", 1, 1)};
  std::string no_emitter = write_file(tree_.path("none.gfx"), write_gfx(none));
  std::string bad = write_file(tree_.path("bad.gfx"), "GFXELEMENTID: 1e999\r\n");
  struct Case {
    std::vector<std::string> args;
    int rc;
  };
  // Bad arguments give 2, including an element number that can be judged only once the document is
  // read; unreadable documents and those without an emitter give 1. The prewarm counts towards the
  // limit on updates: 10 steps are few, but 1e6 s of prewarm is not. The seed 4294967296 is 2^32,
  // one more than 32 bits hold.
  const Case cases[] = {
      {{}, 2},
      {{file_, "--element", "0"}, 2},  // a billboard
      {{file_, "--element", "7"}, 2},
      {{file_, "--element", "-1"}, 2},
      {{file_, "--dt", "0"}, 2},
      {{file_, "--dt", "-0.1"}, 2},
      {{file_, "--dt", "nan"}, 2},
      {{file_, "--steps", "1000001"}, 2},
      {{file_, "--steps", "10", "--prewarm", "1e6", "--dt", "0.5"}, 2},
      {{file_, "--seed", "4294967296"}, 2},
      {{file_, "--seed", "x"}, 2},
      {{file_, "--scale"}, 2},
      {{file_, "--frobnicate"}, 2},
      {{file_, "--element", "1", "--steps", "0"}, 0},
      {{tree_.path("missing.gfx")}, 1},
      {{bad}, 1},
      {{no_emitter}, 1},
  };
  for (const Case& c : cases) {
    ToolRun r = simulate(c.args);
    EXPECT_EQ(r.rc, c.rc) << ::testing::PrintToString(c.args);
    // The one case that succeeds runs no steps and is still a valid run, so its output is left
    // unchecked.
    if (c.rc != 0) {
      EXPECT_EQ(r.out, "");
    }
  }
}

}  // namespace
}  // namespace tessaro

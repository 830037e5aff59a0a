// The automation switches, read through a given getter.
#include "app/core/viewer_env.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tessaro {
namespace {

// Runs the reading of the automation switches on a map instead of the process environment, so the
// cases cannot affect one another or depend on the machine. The getter returns nullopt for a name
// missing from the map, which keeps an unset switch apart from one set to an empty text. The tests
// then compare the parsed fields and the number of notes, one for each malformed value.
ViewerEnv env_of(std::map<std::string, std::string> vars) {
  return read_viewer_env([vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  });
}

// An unset switch is not an error, so no note is expected. Effects are the one switch here that
// starts on.
TEST(ViewerEnv, DefaultsWhenNothingIsSet) {
  ViewerEnv e = env_of({});
  EXPECT_EQ(e.frames, 0);
  EXPECT_EQ(e.shot, "");
  EXPECT_FALSE(e.debug_axes);
  EXPECT_FALSE(e.angles);
  EXPECT_TRUE(e.effects);
  EXPECT_FALSE(e.open_settings || e.open_help || e.open_about || e.provenance);
  EXPECT_EQ(e.nav, 0);
  EXPECT_TRUE(e.notes.empty());
}

TEST(ViewerEnv, ValuesAndMalformedValues) {
  struct Case {
    std::map<std::string, std::string> vars;
    int frames;
    std::optional<std::pair<double, double>> angles;
    bool axes;
    bool effects;
    size_t notes;
  };
  // A malformed value leaves the field at its default and adds one note: "3x" gives 0 frames, not
  // 3, because the whole text must be a number. The on/off switches accept words such as "yes"
  // without a note.
  const Case cases[] = {
      {{{"TESSARO_SELFTEST_FRAMES", "3"}}, 3, std::nullopt, false, true, 0},
      {{{"TESSARO_SELFTEST_FRAMES", " 12 "}}, 12, std::nullopt, false, true, 0},
      {{{"TESSARO_SELFTEST_FRAMES", "3x"}}, 0, std::nullopt, false, true, 1},
      {{{"TESSARO_SELFTEST_ANGLES", "45,-30.5"}}, 0, std::make_pair(45.0, -30.5), false, true, 0},
      {{{"TESSARO_SELFTEST_ANGLES", "45"}}, 0, std::nullopt, false, true, 1},
      {{{"TESSARO_SELFTEST_ANGLES", "a,b"}}, 0, std::nullopt, false, true, 1},
      {{{"TESSARO_DEBUG_AXES", "0"}}, 0, std::nullopt, false, true, 0},
      {{{"TESSARO_DEBUG_AXES", "yes"}}, 0, std::nullopt, true, true, 0},
      {{{"TESSARO_SELFTEST_EFFECTS", "0"}}, 0, std::nullopt, false, false, 0},
      {{{"TESSARO_SELFTEST_NAV", "two"}}, 0, std::nullopt, false, true, 1},
  };
  for (const Case& c : cases) {
    ViewerEnv e = env_of(c.vars);
    // The label reads the first map entry, so a case needs at least one variable.
    const std::string label = c.vars.begin()->first + "=" + c.vars.begin()->second;
    EXPECT_EQ(e.frames, c.frames) << label;
    EXPECT_EQ(e.angles, c.angles) << label;
    EXPECT_EQ(e.debug_axes, c.axes) << label;
    EXPECT_EQ(e.effects, c.effects) << label;
    EXPECT_EQ(e.notes.size(), c.notes) << label;
  }
}

}  // namespace
}  // namespace tessaro

namespace tessaro {
namespace {

TEST(ViewerEnv, FixedFrameTime) {
  struct Case {
    const char* value;
    std::optional<double> dt;
  };
  // A frame time must be a number above zero. Zero, negative and NaN values parse or compare in
  // ways a plain number check could let through, so each has its own case.
  for (const Case& c : {Case{"0.04", 0.04}, Case{" 1 ", 1.0}, Case{"0", std::nullopt},
                        Case{"-0.1", std::nullopt}, Case{"nan", std::nullopt}, Case{"x", std::nullopt}}) {
    ViewerEnv e = env_of({{"TESSARO_SELFTEST_DT", c.value}});
    EXPECT_EQ(e.fixed_dt, c.dt) << c.value;
    // A rejected value leaves fixed_dt empty and adds a note, whereas an unset one, checked below,
    // just leaves it empty.
    EXPECT_EQ(e.notes.size(), c.dt ? 0u : 1u) << c.value;
  }
  EXPECT_FALSE(env_of({}).fixed_dt);
}

}  // namespace
}  // namespace tessaro

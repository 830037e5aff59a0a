// The key names of the automation against the window toolkit's own key
// constants.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/viewer_input.h"

namespace tessaro {
namespace {

// Looks key names up, compares the codes with GLFW's constants, and turns each code found back
// into a name.
TEST(InputRules, KeyNamesAreTheKeyConstants) {
  struct Case {
    const char* name;
    std::optional<int> key;
  };
  // Case does not matter, but the whole name must match: "f1" is found, "F 1" and "LEFTX" are not.
  // The digit key answers to "NUMBER_1", not to "1".
  const Case cases[] = {
      {"LEFT", GLFW_KEY_LEFT},     {"RIGHT", GLFW_KEY_RIGHT}, {"UP", GLFW_KEY_UP},
      {"DOWN", GLFW_KEY_DOWN},     {"SPACE", GLFW_KEY_SPACE}, {"COMMA", GLFW_KEY_COMMA},
      {"PERIOD", GLFW_KEY_PERIOD}, {"HOME", GLFW_KEY_HOME},   {"F", GLFW_KEY_F},
      {"R", GLFW_KEY_R},           {"E", GLFW_KEY_E},         {"G", GLFW_KEY_G},
      {"P", GLFW_KEY_P},           {"F1", GLFW_KEY_F1},       {"ESCAPE", GLFW_KEY_ESCAPE},
      {"f1", GLFW_KEY_F1},         {"NUMBER_1", GLFW_KEY_1},  {"Escape", GLFW_KEY_ESCAPE},
      {"ESC", std::nullopt},       {"", std::nullopt},        {"F 1", std::nullopt},
      {"1", std::nullopt},         {"LEFTX", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(key_from_name(c.name), c.key) << c.name;
    if (c.key) {
      // Compares codes rather than spellings, since "f1" and "F1" share one key and key_name
      // returns a single name.
      EXPECT_EQ(key_from_name(std::string(key_name(*c.key))), c.key) << c.name;
    }
  }
  EXPECT_EQ(key_name(GLFW_KEY_PERIOD), "PERIOD");
  // A code without a name gives an empty string.
  EXPECT_EQ(key_name(-5), "");
}

}  // namespace
}  // namespace tessaro

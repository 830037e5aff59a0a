// The dispatch of the command line: tools, the usage, unknown options.
#include "app/cli/cli.h"

#include <gtest/gtest.h>

#include "brand.h"

namespace tessaro {
namespace {

// A return value of 2 means the arguments were refused, and nullopt means that no tool ran and the
// window should open.
TEST(CommandLine, UnknownOptionsPrintTheUsageAndGiveTwoInsteadOfOpeningTheWindow) {
  // The bad option may follow a model path, as in "a.ski -x", and a lone "-" counts as an option
  // rather than a path.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"}, {"--jsn", "a.ski"}, {"a.ski", "-x"}, {"-"}};
  for (const auto& args : cases) {
    // Both captures must begin before run_tool and end before the checks, since GoogleTest permits
    // one active capture per stream and the next case starts new ones.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const std::optional<int> rc = run_tool(args);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, std::optional<int>(2)) << args[0];
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("tessaro: unknown option "), std::string::npos) << err;
    EXPECT_NE(err.find("usage: tessaro [MODEL]"), std::string::npos) << err;
  }
  // A model path alone, or nothing: the window.
  EXPECT_EQ(run_tool({"models/a.ski"}), std::nullopt);
  EXPECT_EQ(run_tool({}), std::nullopt);
}

// Each capture is closed before the next one starts, so the two outputs cannot mix.
TEST(CommandLine, HelpNamesThePathAndVersionPrintsTheProvenance) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(run_tool({"--help"}), std::optional<int>(0));
  const std::string help = testing::internal::GetCapturedStdout();
  EXPECT_NE(help.find("Путь к модели: .ecm / .smd / .ski"), std::string::npos) << help;
  EXPECT_NE(help.find("tessaro --version"), std::string::npos) << help;

  testing::internal::CaptureStdout();
  EXPECT_EQ(run_tool({"--version"}), std::optional<int>(0));
  const std::string version = testing::internal::GetCapturedStdout();
  // The comparison is exact, so an extra line or a missing final newline fails.
  EXPECT_EQ(version, "tessaro " + std::string(APP_VERSION) + "\n" + provenance_text() + "\n");
  EXPECT_NE(version.find("source revision: "), std::string::npos);
}

}  // namespace
}  // namespace tessaro

// Status lines: one line each, whatever the names in them hold.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace tessaro {
namespace {

// Sends status lines to a temporary file and reads them back, so that each call is seen to produce
// exactly one line.
TEST(Console, ControlBytesInAStatusLineAreEscaped) {
  std::FILE* f = std::tmpfile();
  ASSERT_TRUE(f);
  set_console_destination(f);
  print_line("TESSARO: не загружено 'a\nTESSARO: forged\r\x01\x1f\x7f 模型 ~'");
  // The explicit length of 8 carries the NUL into the string; without it the text would end at
  // "cut".
  print_line(std::string("cut\0here", 8));
  set_console_destination(nullptr);
  std::rewind(f);
  std::string got(4096, '\0');
  got.resize(std::fread(got.data(), 1, got.size(), f));
  std::fclose(f);
  EXPECT_EQ(got,
            "TESSARO: не загружено 'a\\x0aTESSARO: forged\\x0d\\x01\\x1f\\x7f 模型 ~'\n"
            "cut\\x00here\n");
  EXPECT_EQ(escape_controls("tab\there"), "tab\\x09here");
}

}  // namespace
}  // namespace tessaro

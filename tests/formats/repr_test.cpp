/*
 * Pins the quoting and escaping of the printed forms, which look like Python's repr.
 */
#include "formats/repr.h"

#include <gtest/gtest.h>

#include "formats/error.h"

namespace tessaro {
namespace {

TEST(Repr, PrintsTextBytesErrorsAndBooleansInOneForm) {
  EXPECT_EQ(repr_text("abc"), "'abc'");
  EXPECT_EQ(repr_text("模型"), "'模型'");
  EXPECT_EQ(repr_text("it's"), "\"it's\"");
  EXPECT_EQ(repr_text("a\\b\n"), "'a\\\\b\\n'");
  // The literal is split because the hex escape would otherwise swallow the A and B after it.
  EXPECT_EQ(repr_bytes(std::string("\x01" "AB\xff", 4)), "b'\\x01AB\\xff'");
  EXPECT_EQ(repr_exception(FormatError("STCK: плохо")), "FormatError('STCK: плохо')");
  EXPECT_STREQ(repr_bool(true), "True");
  EXPECT_STREQ(repr_bool(false), "False");
}

}  // namespace
}  // namespace tessaro

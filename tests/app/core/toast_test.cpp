// The toast's lifetime and the copy confirmation.
#include "app/core/toast.h"

#include <gtest/gtest.h>

#include <string>

#include "i18n.h"

namespace tessaro {
namespace {

TEST(Toast, LivesOnePointEightSecondsAndIsReplacedAtOnce) {
  Toast toast;
  EXPECT_FALSE(toast.visible(0.0));  // initially empty, set at -10 s
  toast.set("one", 1.0);
  EXPECT_TRUE(toast.visible(2.8));
  EXPECT_FALSE(toast.visible(2.9));
  toast.set("two", 2.0);
  EXPECT_EQ(toast.text, "two");
  EXPECT_TRUE(toast.visible(3.7));
  toast.set("", 4.0);
  EXPECT_FALSE(toast.visible(4.0));

  set_lang("en");
  EXPECT_EQ(copied_text("ship.ski"), "Copied: ship.ski");
  EXPECT_EQ(copied_text(""), "Copied");
  // A copy of nothing says so instead of confirming.
  EXPECT_EQ(copy_toast_text("/m/ship", "ship"), "Copied: ship");
  EXPECT_EQ(copy_toast_text("", "ship"), "Nothing to copy");
  set_lang("ru");
  EXPECT_EQ(copy_toast_text("", ""), "Нечего копировать");
}

}  // namespace
}  // namespace tessaro

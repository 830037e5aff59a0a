// The diagnostics' texts, order and looks, and the level type they share
// with the model's warnings.
#include "app/core/diagnostics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaro {
namespace {

constexpr Level E = Level::error, W = Level::warn, I = Level::info;

// Sorting by rank must be stable: "e1" stays before "e2" and "i" before "i2". The log text ignores
// rank and keeps the order of adding, with no newline at the end.
TEST(Diagnostics, ListedByRankAndCopiedInTheOrderAdded) {
  const std::vector<Diagnostic> diags = {{I, "i"}, {E, "e1"}, {W, "w"}, {I, "i2"}, {E, "e2"}};
  std::vector<std::string> order;
  // The sorted list holds pointers to the diagnostics, so the source vector must stay alive and
  // unchanged while it is used.
  for (const Diagnostic* d : diags_by_rank(diags)) order.push_back(d->text);
  EXPECT_EQ(order, (std::vector<std::string>{"e1", "e2", "w", "i", "i2"}));
  EXPECT_EQ(diag_log_text(diags), "[INFO] i\n[ERROR] e1\n[WARN] w\n[INFO] i2\n[ERROR] e2");
  EXPECT_EQ(diag_log_text({}), "");

  struct Case {
    std::vector<Diagnostic> diags;
    Level worst;
  };
  // An empty list yields info, so callers get a valid level without a special case.
  for (const Case& c : {Case{diags, E}, Case{{{I, "a"}, {W, "b"}}, W}, Case{{{I, "a"}}, I}, Case{{}, I}})
    EXPECT_EQ(count_levels(c.diags).worst(), c.worst) << c.diags.size();

  // Height stops growing in proportion: twenty entries give 240, not ten times the 56 of two
  // entries.
  EXPECT_EQ(diag_list_height(20), 240.0f);
  EXPECT_EQ(diag_list_height(2), 56.0f);
}

TEST(Levels, NamesRanksColoursAndIcons) {
  EXPECT_EQ(level_name(E), "error");
  EXPECT_EQ(level_name(W), "warn");
  EXPECT_EQ(level_name(I), "info");
  EXPECT_EQ(level_label(W), "WARN");
  // A lower rank is more severe, which is why ascending order lists errors first.
  EXPECT_LT(level_rank(E), level_rank(W));
  EXPECT_LT(level_rank(W), level_rank(I));
  EXPECT_EQ(diag_color(E), (std::array<float, 4>{1.0f, 0.42f, 0.38f, 1.0f}));
  EXPECT_EQ(diag_color(W), (std::array<float, 4>{1.0f, 0.8f, 0.3f, 1.0f}));
  EXPECT_EQ(diag_color(I), (std::array<float, 4>{0.62f, 0.74f, 0.85f, 1.0f}));
  // Icons are C strings, so their text is compared rather than their addresses.
  EXPECT_STREQ(diag_icon(E), "✖");
  EXPECT_STREQ(diag_icon(W), "▲");
  EXPECT_STREQ(diag_icon(I), "•");
}

TEST(Diagnostics, SummaryCountsErrorsAndWarnings) {
  const std::vector<Diagnostic> d = {{I, "a"}, {W, "b"}, {E, "c"}, {W, "d"}, {I, "e"}};
  // Infos count towards the 5 records but get no figure of their own.
  EXPECT_EQ(diagnostics_summary(d), "TESSARO_SELFTEST: лог модели — записей 5 (ошиб. 1, пред. 2).");
  EXPECT_EQ(diagnostics_summary({}), "TESSARO_SELFTEST: лог модели — записей 0 (ошиб. 0, пред. 0).");
  const LevelCounts n = count_levels(d);
  EXPECT_EQ(n.error, 1u);
  EXPECT_EQ(n.warn, 2u);
  EXPECT_EQ(n.info, 2u);
  EXPECT_EQ(n.total(), 5u);
}

}  // namespace
}  // namespace tessaro

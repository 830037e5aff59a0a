// The panels' widget helpers in a Dear ImGui context without a window:
// section identities across languages, the text link's click, the
// separator with text.
#include "app/ui_helpers.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>

#include "i18n.h"

namespace tessaro {
namespace {

// A context with the default font and a 800 x 600 display; frame() runs one
// frame with `body` inside a window at the origin.
class UiHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.Fonts->AddFontDefault();
    io.Fonts->Build();
    io.DisplaySize = ImVec2(800, 600);
    io.DeltaTime = 1.0f / 60.0f;
  }
  void TearDown() override {
    ImGui::DestroyContext(ctx_);
    set_lang("ru");
  }
  void frame(const std::function<void()>& body) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 400));
    ImGui::Begin("test");
    body();
    ImGui::End();
    ImGui::Render();
  }

  ImGuiContext* ctx_ = nullptr;
};

TEST_F(UiHelpersTest, SectionsKeepTheirOpenStateAcrossALanguageChange) {
  EXPECT_EQ(with_id("Model", "sec.model"), "Model###sec.model");
  set_lang("ru");
  bool open = false;
  frame([&] {
    ImGui::SetNextItemOpen(true);
    open = sec("sec.model");
  });
  EXPECT_TRUE(open);
  set_lang("en");
  frame([&] { open = sec("sec.model"); });
  EXPECT_TRUE(open) << "the section reopened closed under its English title";
  // A default-open section starts open; one without the default, closed.
  frame([&] { open = sec("sec.anim", true); });
  EXPECT_TRUE(open);
  frame([&] { open = sec("sec.view"); });
  EXPECT_FALSE(open);
}

TEST_F(UiHelpersTest, ATextLinkReportsAClickOnItselfOnly) {
  ImVec2 lo, hi;
  bool clicked = false;
  auto draw = [&] {
    clicked = text_link("site");
    lo = ImGui::GetItemRectMin();
    hi = ImGui::GetItemRectMax();
  };
  frame(draw);
  EXPECT_FALSE(clicked);
  ASSERT_GT(hi.x - lo.x, 10.0f);
  ImGuiIO& io = ImGui::GetIO();
  struct Case {
    ImVec2 at;
    bool clicked;
  };
  for (const Case& c : {Case{ImVec2((lo.x + hi.x) / 2, (lo.y + hi.y) / 2), true},
                        Case{ImVec2(hi.x + 40, hi.y + 40), false}}) {
    io.MousePos = c.at;
    frame(draw);  // hover first
    io.MouseDown[0] = true;
    frame(draw);
    EXPECT_EQ(clicked, c.clicked) << c.at.x << "," << c.at.y;
    io.MouseDown[0] = false;
    frame(draw);
  }
}

TEST_F(UiHelpersTest, ASeparatorWithTextTakesOneLineAndDrawsItsRule) {
  float before = 0, after = 0;
  int vertices = 0, plain = 0;
  frame([&] {
    before = ImGui::GetCursorPosY();
    separator_text("Section");
    after = ImGui::GetCursorPosY();
  });
  vertices = ImGui::GetDrawData()->TotalVtxCount;
  frame([&] { ImGui::TextUnformatted("Section"); });
  plain = ImGui::GetDrawData()->TotalVtxCount;
  EXPECT_NEAR(after - before, ImGui::GetTextLineHeightWithSpacing(), 1.0f);
  // The text plus two rule segments of four vertices each.
  EXPECT_EQ(vertices, plain + 8);
}

}  // namespace
}  // namespace tessaro

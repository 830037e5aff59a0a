// The top bar and the status bar (see bars.h).
//
// Sections:
//   top bar     start_topbar, draw_topbar and the model list
//   status bar  draw_statbar
#include "app/bars.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/core/bar_layout.h"
#include "app/effects_view.h"
#include "app/open_windows.h"
#include "app/ui_helpers.h"
#include "app/viewer.h"
#include "app/viewer_input.h"
#include "i18n.h"
#include "scene/animator.h"
#include "scene/model.h"

namespace tessaro {

namespace {

// The bars never take the focus by appearing (the main panel keeps it).
constexpr ImGuiWindowFlags BAR_FLAGS = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing;

// True for an empty string too, and for one made only of spaces, tabs, carriage returns and line
// feeds.
bool blank(const char* s) {
  for (; *s; ++s)
    if (!std::strchr(" \t\r\n", *s)) return false;
  return true;
}

}  // namespace

void start_topbar(TopBar& bar, const ViewerEnv& env) {
  // Copies at most 255 bytes, so the terminator written below always has a place in the 256-byte
  // field; longer text is cut there.
  const size_t n = std::min(env.search.size(), bar.search.size() - 1);
  std::memcpy(bar.search.data(), env.search.data(), n);
  bar.search[n] = '\0';
}

// ---- top bar -------------------------------------------------------------------
void draw_topbar(App& app) {
  FolderBrowser& browser = app.browser;
  if (browser.count() == 0) return;
  const BarRect r = topbar_rect(ImGui::GetIO().DisplaySize.x);
  ImGui::SetNextWindowPos(ImVec2(r.x, r.y), ImGuiCond_Always);
  // Height 0: fitted to the content every frame.
  ImGui::SetNextWindowSize(ImVec2(r.w, 0.0f), ImGuiCond_Always);
  if (ImGui::Begin("##topbar", nullptr, BAR_FLAGS)) {
    TopBar& bar = app.topbar;
    // The browser steps only on the frame of the click, since prev() is evaluated inside the
    // branch; navigate then acts on its result.
    if (ImGui::Button("‹", ImVec2(28.0f, 0.0f))) navigate(app, browser.prev());
    item_tooltip(t("nav.prev"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200.0f);
    // InputTextWithHint returns true only on a frame in which the text changed, so typing opens
    // the list once and a list closed afterwards stays closed until the next edit. Clearing the
    // field neither opens nor closes it.
    if (ImGui::InputTextWithHint("##search", t("nav.search_hint").c_str(), bar.search.data(),
                                 bar.search.size()) &&
        !blank(bar.search.data()))
      open_nav(app.windows);
    ImGui::SameLine();
    const std::optional<ModelEntry> cur = browser.current();
    const std::string label =
        pick_label(browser.index(), browser.count(),
                   cur ? std::optional<std::string>(cur->name) : std::nullopt, app.windows.nav);
    if (ImGui::Button(with_id(label, "pick").c_str(), ImVec2(320.0f, 0.0f))) toggle_nav(app.windows);
    item_tooltip(t("nav.list"));
    ImGui::SameLine();
    if (ImGui::Button("›", ImVec2(28.0f, 0.0f))) navigate(app, browser.next());
    item_tooltip(t("nav.next"));

    // The list is a child inside the bar's own window, so the fitted height above makes the bar
    // grow while the list is open.
    if (app.windows.nav) {
      const auto matches = browser.filtered(bar.search_text());
      muted(t("nav.found", int(matches.size())));
      // Rows of 22 pixels (a line and the item spacing) and 4 pixels above
      // and below them fill the height exactly: no scroll bar up to 16 rows.
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(ImGui::GetStyle().WindowPadding.x, 4.0f));
      // BeginChild reads the padding as it starts, so the style is popped straight after it,
      // whether or not the list is visible.
      const bool list_open =
          ImGui::BeginChild("##navlist", ImVec2(0.0f, nav_list_height(matches.size())), true);
      ImGui::PopStyleVar();
      if (list_open) {
        // A click is only noted inside the loop and acted on after it, so every row is drawn and
        // every PushID has its PopID before the model changes.
        std::optional<int> chosen;
        for (const auto& [idx, entry] : matches) {
          // The browser index serves as the id, which keeps two models of the same name apart; it
          // is also what select() takes, not the row's place among the matches.
          ImGui::PushID(idx);
          const bool current = idx == browser.index();
          if (ImGui::Selectable(entry.name.c_str(), current)) chosen = idx;
          if (current) ImGui::SetItemDefaultFocus();
          ImGui::PopID();
        }
        if (chosen) {
          close_nav(app.windows);
          navigate(app, browser.select(*chosen));
        }
      }
      // Dear ImGui wants EndChild and End called even when their Begin returned false, hence both
      // stand outside the conditions.
      ImGui::EndChild();
    }
  }
  ImGui::End();
}

// ---- status bar ------------------------------------------------------------------
namespace {

// The effect group's count once the effects view has one, else the plain
// effect blocks of the model's configuration.
size_t status_effect_count(const App& app) {
  if (app.effects.group) return size_t(app.effects.group->effect_count());
  const Model* m = app.model();
  return m && m->ecm ? m->ecm->gfx.size() : 0;
}

}  // namespace

void draw_statbar(App& app) {
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  const BarRect r = statbar_rect(size.x, size.y);
  ImGui::SetNextWindowPos(ImVec2(r.x, r.y), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(r.w, r.h), ImGuiCond_Always);
  // Both style values stay pushed until after End; the count given to PopStyleVar there must match
  // the pushes here.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  // A click on the status bar must not raise it above the other windows.
  if (ImGui::Begin("##statbar", nullptr, BAR_FLAGS | ImGuiWindowFlags_NoBringToFrontOnFocus)) {
    if (const Model* m = app.model()) {
      StatusCounts c;
      c.vertices = m->vertex_count();
      c.triangles = m->triangle_count();
      c.parts = m->meshes.size();
      c.bones = m->skeleton ? m->skeleton->bones.size() : 0;
      // Without an animator, or without a clip, the fields concerned keep the defaults of
      // StatusCounts.
      if (const Animator* anim = app.animator()) {
        if (const Clip* clip = anim->clip()) c.clip_frames = static_cast<long long>(clip->nframes);
        c.actions = anim->actions().size();
      }
      c.effects = status_effect_count(app);
      const std::string line = status_line(c);
      muted(line);
      const std::string keys = t("view.controls");
      const float keys_w = ImGui::CalcTextSize(keys.c_str()).x;
      // The hint is dropped when it does not fit beside the counts. Otherwise it ends 14 pixels
      // short of the display width: at 1280 wide with a 400 pixel hint it starts at 866.
      if (key_hint_fits(size.x, ImGui::CalcTextSize(line.c_str()).x, keys_w)) {
        ImGui::SameLine(size.x - keys_w - 14.0f);
        muted(keys);
      }
    } else if (!app.load_error().empty()) {
      // Reached only with no model open; while one is open its counts take the line, whatever
      // load_error() holds.
      muted(t("model.load_failed") + ": " + app.load_error());
    } else {
      muted(t("stat.empty"));
    }
  }
  ImGui::End();
  ImGui::PopStyleVar(2);
}

}  // namespace tessaro

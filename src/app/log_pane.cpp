// The log pane (see log_pane.h).
//
// Sections:
//   rows   row heights, the clipped row list
//   pane   draw_log_pane
#include "app/log_pane.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

#include "app/core/bar_layout.h"
#include "app/core/diagnostics.h"
#include "app/ui_helpers.h"
#include "i18n.h"

namespace tessaro {

namespace {

ImVec4 vec4(const std::array<float, 4>& c) { return ImVec4(c[0], c[1], c[2], c[3]); }

// ---- rows ----------------------------------------------------------------------------
// A row's height before it is measured: its characters at half the font
// size each (full-width ones at the whole size), wrapped at `wrap`. Stored
// negative, so a measured height (positive) is told apart.
float estimate(const std::string& text, float wrap, float font) {
  float units = 0.0f;
  for (unsigned char c : text) {
    if ((c & 0xC0) == 0x80) continue;
    units += c >= 0xE0 ? 2.0f : 1.0f;
  }
  const float lines = std::max(1.0f, std::ceil(units * font * 0.5f / std::max(wrap, 1.0f)));
  return -lines * font;
}

// Brings the pane's copy of LOG and its row heights up to date. New rows
// and, after a change of width or font, every row get an estimate; a row is
// measured (its text wrapped at the width) when it first comes into sight.
void sync_rows(LogPane& s, float wrap) {
  const float font = ImGui::GetFontSize();
  const auto& recs = s.view.records();
  if (recs.empty()) {
    s.heights.clear();
    return;
  }
  // Rows that left the view at the front, then rows new at the back.
  const uint64_t front = recs.front().serial;
  if (!s.heights.empty() && s.first_serial > front) s.heights.clear();
  while (!s.heights.empty() && s.first_serial < front) {
    s.heights.pop_front();
    ++s.first_serial;
  }
  if (s.heights.empty()) s.first_serial = front;
  if (wrap != s.wrap_width || font != s.font_size) {
    for (size_t i = 0; i < s.heights.size(); ++i) s.heights[i] = estimate(recs[i].text, wrap, font);
    s.wrap_width = wrap;
    s.font_size = font;
  }
  for (size_t i = s.heights.size(); i < recs.size(); ++i)
    s.heights.push_back(estimate(recs[i].text, wrap, font));
}

// Row tops of the records shown, in content coordinates, one more for the
// end of the list.
void row_tops(const LogPane& s, float start, float gap, std::vector<size_t>& shown,
              std::vector<float>& tops) {
  const auto& recs = s.view.records();
  shown.clear();
  tops.clear();
  float y = start;
  for (size_t i = 0; i < recs.size(); ++i) {
    if (s.only_bad && recs[i].level == Level::info) continue;
    shown.push_back(i);
    tops.push_back(y);
    y += std::abs(s.heights[i]) + gap;
  }
  tops.push_back(y);
}

// The shown rows that overlap [top, bottom), as indices into `shown`.
std::pair<size_t, size_t> rows_in_sight(const std::vector<float>& tops, size_t count, float top,
                                        float bottom) {
  // The first row whose top is below the view's top; the one before it may
  // still show its lower part.
  size_t first = size_t(std::upper_bound(tops.begin(), tops.end() - 1, top) - tops.begin());
  if (first > 0) --first;
  first = std::min(first, count);
  size_t last = first;
  while (last < count && tops[last] < bottom) ++last;
  return {first, last};
}

void draw_rows(LogPane& s) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float icon_w = ImGui::CalcTextSize("✖").x + style.ItemSpacing.x;
  const float wrap = std::max(1.0f, ImGui::GetContentRegionAvail().x - icon_w);
  sync_rows(s, wrap);
  const auto& recs = s.view.records();

  const float gap = style.ItemSpacing.y;
  const float start = ImGui::GetCursorPosY();
  std::vector<size_t> shown;
  std::vector<float> tops;
  shown.reserve(recs.size());
  tops.reserve(recs.size() + 1);
  row_tops(s, start, gap, shown, tops);
  const float view_top = ImGui::GetScrollY();
  const float view_bottom = view_top + ImGui::GetWindowHeight();
  auto [first, last] = rows_in_sight(tops, shown.size(), view_top, view_bottom);
  // Rows coming into sight are measured, and the list laid out again.
  bool measured = false;
  for (size_t k = first; k < last; ++k) {
    float& h = s.heights[shown[k]];
    if (h >= 0.0f) continue;
    const std::string& text = recs[shown[k]].text;
    h = std::max(ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, wrap).y, s.font_size);
    measured = true;
  }
  if (measured) {
    row_tops(s, start, gap, shown, tops);
    std::tie(first, last) = rows_in_sight(tops, shown.size(), view_top, view_bottom);
  }

  const float wrap_x = ImGui::GetContentRegionMax().x;
  for (size_t k = first; k < last; ++k) {
    const LogRecord& rec = recs[shown[k]];
    ImGui::SetCursorPosY(tops[k]);
    ImGui::TextColored(vec4(diag_color(rec.level)), "%s", diag_icon(rec.level));
    ImGui::SameLine();
    ImGui::PushTextWrapPos(wrap_x);
    ImGui::TextUnformatted(rec.text.data(), rec.text.data() + rec.text.size());
    ImGui::PopTextWrapPos();
  }
  // The whole list's extent, so the scroll bar spans every row.
  ImGui::SetCursorPosY(tops.back());
  ImGui::Dummy(ImVec2(0.0f, 0.0f));
  // Follow the bottom while the user is there.
  if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 4.0f) ImGui::SetScrollHereY(1.0f);
}

}  // namespace

// ---- pane ----------------------------------------------------------------------------
void draw_log_pane(LogPane& s, bool shown, Toast& toast) {
  if (!shown) return;
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  const BarRect r = log_pane_rect(size.x, size.y);
  ImGui::SetNextWindowPos(ImVec2(r.x, r.y), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(r.w, r.h), ImGuiCond_Always);
  // Not focused by appearing: the main panel keeps the focus it has.
  if (ImGui::Begin(with_id(t("log.title"), "logpane").c_str(), nullptr,
                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoFocusOnAppearing)) {
    LOG.sync(s.view);
    const LevelCounts c = s.view.counts();
    ImGui::TextColored(vec4(diag_color(c.worst())), "%s",
                       t("diag.summary", int(c.error), int(c.warn), int(c.info)).c_str());
    if (ImGui::SmallButton(with_id(t("btn.copy"), "log.copy").c_str()))
      copy(toast, LOG.text(), t("log.title"));
    ImGui::SameLine();
    if (ImGui::SmallButton(with_id(t("btn.clear"), "log.clear").c_str())) LOG.clear();
    ImGui::SameLine();
    ImGui::Checkbox(with_id(t("log.only_bad"), "log.only_bad").c_str(), &s.only_bad);
    if (s.view.dropped() > 0) muted(t("log.dropped", int(s.view.dropped())));
    ImGui::Separator();
    if (ImGui::BeginChild("##logrows", ImVec2(0.0f, 0.0f), true)) draw_rows(s);
    ImGui::EndChild();
  }
  ImGui::End();
}

}  // namespace tessaro

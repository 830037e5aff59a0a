// Interface helpers shared by the viewer's panels (see ui_helpers.h).
#include "app/ui_helpers.h"

#include <imgui.h>

#include <algorithm>

#include "i18n.h"

namespace tessaro {

namespace {

ImVec4 vec4(const std::array<float, 4>& c) { return ImVec4(c[0], c[1], c[2], c[3]); }

std::string toast_line(const Toast& toast) { return "✔ " + toast.text; }

}  // namespace

// ---- toast -------------------------------------------------------------------
void flash(Toast& toast, const std::string& text) { toast.set(text, toast.now); }

void copy(Toast& toast, const std::string& text, const std::string& what) {
  // Without a Dear ImGui context there is no clipboard to reach; the toast
  // still tells what was meant. Nothing to copy leaves the clipboard as it
  // was.
  if (!text.empty() && ImGui::GetCurrentContext()) ImGui::SetClipboardText(text.c_str());
  flash(toast, copy_toast_text(text, what));
}

void draw_toast(const Toast& toast) {
  if (!toast.visible(toast.now)) return;
  ImGui::Separator();
  ImGui::PushStyleColor(ImGuiCol_Text, vec4(TOAST_COLOR));
  ImGui::TextWrapped("%s", toast_line(toast).c_str());
  ImGui::PopStyleColor();
}

float toast_height(const Toast& toast, float wrap_width) {
  if (!toast.visible(toast.now)) return 0.0f;
  // The separator's line and the text's each end with the item spacing.
  const std::string line = toast_line(toast);
  const float text = ImGui::CalcTextSize(line.c_str(), nullptr, false, std::max(1.0f, wrap_width)).y;
  return 2 * ImGui::GetStyle().ItemSpacing.y + text;
}

float toast_height_of_line() { return 2 * ImGui::GetStyle().ItemSpacing.y + ImGui::GetTextLineHeight(); }

// ---- sections and text ---------------------------------------------------------
std::string with_id(std::string_view text, std::string_view id) {
  std::string s(text);
  s += "###";
  s += id;
  return s;
}

bool sec(const std::string& key, bool default_open) {
  return ImGui::CollapsingHeader(with_id(t(key), key).c_str(),
                                 default_open ? ImGuiTreeNodeFlags_DefaultOpen : 0);
}

void hint(const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopStyleColor();
}

void muted(const std::string& text) { ImGui::TextDisabled("%s", text.c_str()); }

void separator_text(const std::string& text) {
  // A short rule, the text, then the rule on to the right edge, all on the
  // text's middle line.
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float lead = 8.0f;
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  const ImVec2 size = ImGui::CalcTextSize(text.c_str());
  const float right = start.x + ImGui::GetContentRegionAvail().x;
  const float mid = start.y + size.y * 0.5f;
  const ImU32 col = ImGui::GetColorU32(ImGuiCol_Separator);
  dl->AddLine(ImVec2(start.x, mid), ImVec2(start.x + lead, mid), col);
  ImGui::SetCursorScreenPos(ImVec2(start.x + lead + gap, start.y));
  ImGui::TextUnformatted(text.c_str());
  const float after = start.x + lead + gap + size.x + gap;
  if (after < right) dl->AddLine(ImVec2(after, mid), ImVec2(right, mid), col);
}

bool text_link(const std::string& text) {
  const ImVec4 link(0.45f, 0.65f, 1.0f, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, link);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
  const bool hovered = ImGui::IsItemHovered();
  const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const ImVec2 lo = ImGui::GetItemRectMin();
    const ImVec2 hi = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(lo.x, hi.y), hi, ImGui::GetColorU32(link));
  }
  return clicked;
}

void item_tooltip(const std::string& text) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text.c_str());
}

}  // namespace tessaro

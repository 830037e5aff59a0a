// The main panel (see panel_main.h).
//
// Sections:
//   rows       file_row, texture rows
//   sections   Model, Model files, Textures, Diagnostics (View: view_options.cpp)
//   panel      the first row, the sections' region, draw_main_panel
#include "app/panel_main.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/core/diagnostics.h"
#include "app/core/model_card.h"
#include "app/core/panel_layout.h"
#include "app/effects_view.h"
#include "app/playback.h"
#include "app/recording.h"
#include "app/ui_helpers.h"
#include "app/viewer.h"
#include "i18n.h"
#include "platform/lookup.h"
#include "scene/animator.h"
#include "scene/model.h"
#include "ui/dialogs.h"

namespace tessaro {

namespace {

// Draws the main panel anew each frame and fits its height to what earlier frames measured.
// draw_main_panel places and sizes the window from app.panel, draws the first row, the sections in
// a child region and the toast, and stores new measurements for the next call. The sections read
// the open model through app; without one, only the empty state and the view section are drawn.
// Copy buttons answer through app.toast, whose height is taken before the sections run, so a toast
// raised by a click is counted from the next frame on.
ImVec4 vec4(const std::array<float, 4>& c) { return ImVec4(c[0], c[1], c[2], c[3]); }

// A small button whose visible label is `label` and whose identity is fixed,
// so names holding "#" or changing texts keep one widget.
bool small_button(const std::string& label, const char* id) {
  return ImGui::SmallButton(with_id(label, id).c_str());
}

// ---- rows -----------------------------------------------------------------------
void file_row(App& app, const std::string& ext, const std::string& path) {
  // The extension goes into the ID scope, so the rows can all use "file" and "file_menu" without
  // sharing a widget or a popup.
  ImGui::PushID(("file_" + ext).c_str());
  muted(ext);
  ImGui::SameLine(56.0f);
  if (path.empty()) {
    muted(t("files.missing"));
    // The early return has to pop the ID as well, since Dear ImGui needs its ID stack balanced.
    ImGui::PopID();
    return;
  }
  const std::string name = last_component(path);
  if (small_button(name, "file")) copy(app.toast, path, name);
  item_tooltip(path + "\n\n" + t("files.hint"));
  // The menu belongs to the item drawn last, the name button; an item added between them would
  // take over the right click.
  if (ImGui::BeginPopupContextItem("file_menu")) {
    if (ImGui::MenuItem(t("files.copy_path").c_str())) copy(app.toast, path, name);
    if (ImGui::MenuItem(t("files.copy_name").c_str())) copy(app.toast, name, name);
    if (ImGui::MenuItem(t("files.reveal").c_str())) reveal(path);
    ImGui::EndPopup();
  }
  ImGui::PopID();
}

void texture_row(App& app, size_t index, const MeshData& md) {
  // The index tells the rows apart, not the name, as two meshes may use the same texture.
  ImGui::PushID(("tex" + std::to_string(index)).c_str());
  // The icon follows tex_rgba but the tooltip follows tex_path, so a texture that has a path and
  // no tex_rgba shows the warning together with its path.
  if (!md.tex_rgba) {
    ImGui::TextColored(vec4(diag_color(Level::warn)), "%s", diag_icon(Level::warn));
    ImGui::SameLine();
  }
  const std::string label = md.tex_name.empty() ? "?" : md.tex_name;
  const std::string& target = md.tex_path.empty() ? md.tex_name : md.tex_path;
  if (small_button(label, "tex")) copy(app.toast, target, label);
  item_tooltip(md.tex_path.empty() ? t("tex.missing") : md.tex_path);
  if (ImGui::BeginPopupContextItem("tex_menu")) {
    if (ImGui::MenuItem(t("tex.copy_path").c_str())) copy(app.toast, target, label);
    if (ImGui::MenuItem(t("tex.copy_name").c_str())) copy(app.toast, md.tex_name, label);
    if (!md.tex_path.empty() && ImGui::MenuItem(t("files.reveal").c_str())) reveal(md.tex_path);
    ImGui::EndPopup();
  }
  ImGui::PopID();
}

// ---- sections ---------------------------------------------------------------------
void draw_empty_state(App& app) {
  if (!app.load_error().empty()) {
    ImGui::TextColored(vec4(diag_color(Level::error)), "%s", t("model.load_failed").c_str());
    ImGui::TextWrapped("%s", app.load_error().c_str());
    if (small_button(t("btn.copy"), "copy_error"))
      copy(app.toast, app.pending_path() + "\n" + app.load_error(), t("model.load_failed"));
    hint(t("model.cube_shown"));
  } else if (!app.pending_path().empty()) {
    ImGui::TextWrapped("%s", app.pending_path().c_str());
  } else {
    ImGui::TextUnformatted(t("model.none").c_str());
    hint(t("model.drop_hint"));
    hint(t("model.open_hint"));
  }
}

void draw_model_section(App& app, const Model& m) {
  if (!sec("sec.model", true)) return;
  const std::string entry = entry_file(m);
  ImGui::TextWrapped("%s", last_component(entry).c_str());
  const std::string ext = lower_ext(entry);
  muted(t("model.entry") + ": " + (ext.empty() ? std::string("?") : ext));
  // The note is for a model entered through another file that still has its ecm part; an .ecm
  // entry needs none.
  if (ext != ".ecm" && m.ecm) hint(t("model.promoted"));
  if (small_button(t("btn.open_folder"), "open_folder")) reveal(entry);
  // The card text is built only on a click, not in every frame.
  if (small_button(t("bl.card"), "bl.card"))
    copy(
        app.toast,
        model_card_text(app.model(), app.animator(), app.effects.rows.size(), effects_text(app.effects.rows)),
        t("bl.card"));
  item_tooltip(t("bl.card_hint"));
  if (small_button(t("bl.folder"), "bl.folder")) {
    const std::string folder = parent_dir(entry);
    copy(app.toast, folder, last_component(folder));
  }
}

void draw_files_section(App& app, const Model& m) {
  if (!sec("sec.files", true)) return;
  file_row(app, ".ecm", ecm_path(m));
  file_row(app, ".smd", smd_path(m));
  file_row(app, ".ski", m.ski_path);
  file_row(app, ".bon", m.bon_path);
}

void draw_textures_section(App& app, const Model& m) {
  // The mesh test comes first, so a model without meshes does not even get the header.
  if (m.meshes.empty() || !sec("sec.textures")) return;
  for (size_t i = 0; i < m.meshes.size(); ++i) texture_row(app, i, m.meshes[i]);
}

void draw_debug_block(App& app) {
  const std::vector<Diagnostic>& diags = app.diagnostics();
  if (diags.empty()) {
    muted(t("diag.clean"));
    return;
  }
  if (small_button(t("btn.copy"), "copy_diag")) copy(app.toast, diag_log_text(diags), t("sec.diag"));
  ImGui::SameLine();
  ImGui::Checkbox(with_id(t("log.select_field"), "log.select_field").c_str(), &app.panel.show_debug_raw);
  const size_t n = diags.size();
  if (ImGui::BeginChild("diag_list", ImVec2(0, diag_list_height(n)), true)) {
    for (const Diagnostic* d : diags_by_rank(diags)) {
      ImGui::TextColored(vec4(diag_color(d->level)), "%s", diag_icon(d->level));
      ImGui::SameLine();
      ImGui::TextWrapped("%s", d->text.c_str());
    }
  }
  ImGui::EndChild();
  // The field grows by 16 pixels per diagnostic up to 160: three give 22 + 48 = 70, and nine or
  // more reach the cap.
  if (app.panel.show_debug_raw) {
    // A local copy, because the widget takes a writable buffer; the + 1 below counts the null that
    // ends the string.
    std::string text = diag_log_text(diags);
    // Read-only: Dear ImGui never writes into the buffer.
    ImGui::InputTextMultiline("##diag_raw", text.data(), text.size() + 1,
                              ImVec2(-FLT_MIN, std::min(160.0f, 22.0f + 16.0f * float(n))),
                              ImGuiInputTextFlags_ReadOnly);
  }
}

void draw_diag_section(App& app) {
  const std::vector<Diagnostic>& diags = app.diagnostics();
  const LevelCounts n = count_levels(diags);
  // The counts change the visible label, so the fixed identity is what keeps the header open or
  // closed when they do.
  const std::string label = t("sec.diag") + ": " + t("diag.summary", n.error, n.warn, n.info);
  // Popped before the body is drawn, so the colour of the worst level stays on the header.
  ImGui::PushStyleColor(ImGuiCol_Text, vec4(diag_color(n.worst())));
  const bool open = ImGui::CollapsingHeader(with_id(label, "sec.diag").c_str());
  ImGui::PopStyleColor();
  if (open) draw_debug_block(app);
}

// ---- panel --------------------------------------------------------------------------
// The first row: three buttons and the log pane switch, each moved to the
// next line when it does not fit beside the one before (the Russian texts
// are wider than the panel's default width holds on one line).
void draw_first_row(App& app) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // The loop below relies on this order: 0 opens settings, 1 About, 2 help. Index 3 is the log
  // pane switch, which has a width but no entry here.
  const std::string labels[] = {with_id(t("btn.settings"), "btn.settings"),
                                with_id(t("btn.about"), "btn.about"), with_id(t("btn.keys"), "btn.keys")};
  const std::string log_label = t("view.log_pane");
  // All widths are needed before anything is drawn, and each must match its widget: text plus
  // padding on both sides for a button, box plus gap plus text for the switch.
  std::vector<float> widths;
  for (const std::string& l : labels)
    widths.push_back(ImGui::CalcTextSize(l.c_str(), nullptr, true).x + 2 * style.FramePadding.x);
  widths.push_back(ImGui::GetFrameHeight() + style.ItemInnerSpacing.x +
                   ImGui::CalcTextSize(log_label.c_str()).x);
  const std::vector<bool> breaks = flow_breaks(widths, style.ItemSpacing.x, ImGui::GetContentRegionAvail().x);
  for (size_t i = 0; i < widths.size(); ++i) {
    // Dear ImGui starts a new line after an item by itself, so leaving out SameLine makes the
    // break.
    if (i > 0 && !breaks[i]) ImGui::SameLine();
    if (i == 3) {
      draw_log_pane_switch(app.view);
    } else if (ImGui::Button(labels[i].c_str())) {
      if (i == 0) open_settings(app.windows);
      if (i == 1) open_about(app.windows);
      if (i == 2) open_help(app.windows);
    }
  }
}

// The sections, in their scrolling region.
void draw_sections(App& app) {
  const Model* m = app.model();
  if (!m) {
    draw_empty_state(app);
  } else {
    draw_model_section(app, *m);
    draw_files_section(app, *m);
    draw_anim_section(app);
    draw_effects_section(app);
    draw_textures_section(app, *m);
    draw_record_section(app);
  }
  draw_view_section(app.view, app.camera.orbit, app.fps());
  if (m) draw_diag_section(app);
}

}  // namespace

// The window is the first row, the sections in a region of their own that
// scrolls when they do not fit, and the toast below that region, so a
// confirmation is in view however far the sections reach. Its height fits
// the content, within the height the user gave it and the room below its
// top; its title bar stays inside the viewer's window.
void draw_main_panel(App& app) {
  MainPanel& panel = app.panel;
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // Both values apply once per run, after which the user may move and resize the window; the
  // height of 0 asks for a fit to the content.
  ImGui::SetNextWindowPos(ImVec2(12.0f, 60.0f), ImGuiCond_Once);
  ImGui::SetNextWindowSize(ImVec2(PANEL_W, 0.0f), ImGuiCond_Once);
  float footer = toast_height(app.toast, panel.width - 2 * style.WindowPadding.x);
  const float min_h = 120.0f;
  float want_h = 0.0f;
  // A width of 0 means no frame has been measured yet, so there is nothing to correct or fit.
  if (panel.width > 0.0f) {
    const PanelPlace at{panel.x, panel.y};
    const PanelPlace inside =
        keep_title_bar_inside(at, panel.width, ImGui::GetFrameHeight(), display.x, display.y);
    // Forced only when the place must change; setting last frame's place every time would undo the
    // user's dragging.
    if (!(inside == at)) ImGui::SetNextWindowPos(ImVec2(inside.x, inside.y), ImGuiCond_Always);
    // With a display 720 high and the top at 60, room is 720 - 60 - 12 = 648; it never falls below
    // min_h, so the constraints stay in order.
    const float room = std::max(min_h, display.y - inside.y - 12.0f);
    ImGui::SetNextWindowSizeConstraints(ImVec2(160.0f, min_h), ImVec2(FLT_MAX, room));
    if (panel.sections_height > 0.0f && panel.height > 0.0f) {
      // top_height is a cursor position in the window, so it already holds the title bar and upper
      // padding; only the lower padding is added.
      const float sections = panel.top_height + panel.sections_height + style.WindowPadding.y;
      const float one_line = toast_height_of_line();
      // A reserved line keeps the footer at least one line high without a toast, so a one-line
      // toast does not push the sections up.
      if (toast_line_reserved(sections, one_line, panel.user_height, room, min_h))
        footer = std::max(footer, one_line);
      want_h = panel_height(sections + footer, panel.user_height, room, min_h);
      if (std::fabs(want_h - panel.height) > 0.5f)
        ImGui::SetNextWindowSize(ImVec2(panel.width, want_h), ImGuiCond_Always);
    }
  }
  const bool visible = ImGui::Begin(with_id(t("app.panel"), "mainpanel").c_str());
  const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
  panel.x = pos.x;
  panel.y = pos.y;
  panel.width = size.x;
  // A collapsed window reports only its title bar's height, which must not be stored or taken for
  // the user's resizing.
  if (visible) {
    // A height other than the one asked for is the user's resizing.
    if (want_h > 0.0f && std::fabs(size.y - want_h) > 0.5f) panel.user_height = size.y;
    panel.height = size.y;
    draw_first_row(app);
    ImGui::Separator();
    panel.top_height = ImGui::GetCursorPosY();
    // The negative height makes the region end that far above the window's lower edge, leaving the
    // footer to the toast.
    if (ImGui::BeginChild("sections", ImVec2(0.0f, -footer))) {
      draw_sections(app);
      // The cursor position includes the scrolled part, so this is the full height of the sections
      // even when only some are in sight.
      panel.sections_height = ImGui::GetCursorPosY();
    }
    ImGui::EndChild();
    draw_toast(app.toast);
  }
  // End is due whatever Begin returned, so it stays outside the visible branch.
  ImGui::End();
}

}  // namespace tessaro

// The settings, keyboard shortcuts and About windows (see float_windows.h).
//
// Sections:
//   helpers    text field over a std::string, colours
//   settings   draw_settings_window, draw_source_row
//   help       draw_help_window
//   about      draw_about_window
#include "app/float_windows.h"

#include <imgui.h>

#include <cfloat>

#include "app/core/diagnostics.h"
#include "app/ui_helpers.h"
#include "brand.h"
#include "i18n.h"
#include "settings.h"
#include "ui/associations.h"
#include "ui/dialogs.h"

namespace tessaro {

namespace {

ImVec4 vec4(const std::array<float, 4>& c) { return ImVec4(c[0], c[1], c[2], c[3]); }

const ImVec4 DIM_COLOR(0.55f, 0.55f, 0.58f, 1.0f);
constexpr float SETTINGS_W = 720.0f;
constexpr float HELP_W = 420.0f;
constexpr float ABOUT_W = 560.0f;
// Room the folder row leaves beside its text field for the two buttons.
constexpr float ROW_BUTTONS_W = 270.0f;
constexpr float HELP_DESC_X = 120.0f;

void space() { ImGui::Dummy(ImVec2(0.0f, 4.0f)); }

// The width is applied once; the height follows the content, so that a
// message line or the provenance lines that appear later are never hidden
// below the window's edge. `height` is the content's height at the end of
// the window's previous frame (0 before its first).
void begin_size(ImVec2 pos, float width, float height) {
  ImGui::SetNextWindowPos(pos, ImGuiCond_Once);
  ImGui::SetNextWindowSize(ImVec2(width, 0.0f), ImGuiCond_Once);
  // Equal lower and upper bounds pin the height to the measured content, while the width stays
  // free from 160 pixels upwards.
  if (height > 0.0f) ImGui::SetNextWindowSizeConstraints(ImVec2(160.0f, height), ImVec2(FLT_MAX, height));
}

// Valid only after a window's last item and before its End: the cursor then stands below the
// content, and the bottom padding completes the height.
float end_height() { return ImGui::GetCursorPosY() + ImGui::GetStyle().WindowPadding.y; }

// Each window stores its height at the end of a frame and hands it to begin_size in the next, so a
// change in content is followed one frame later.
float g_settings_h = 0.0f, g_help_h = 0.0f, g_about_h = 0.0f;

// The key serves twice, as the text to translate and as the id of the button.
bool button(const std::string& key) { return ImGui::Button(with_id(t(key), key).c_str()); }

// ImGui calls this when the edited text needs a different length. Resizing may move the string's
// storage, so Buf has to be pointed at it again or ImGui would go on writing to the old block.
int grow_string(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* s = static_cast<std::string*>(data->UserData);
    s->resize(size_t(data->BufTextLen));
    data->Buf = s->data();
  }
  return 0;
}

// A single-line text field editing `value` in place; true when edited.
bool input_text(const char* id, std::string& value) {
  // The capacity of a std::string leaves out the terminator, hence the + 1. `value` travels as
  // user data so that grow_string can resize it.
  return ImGui::InputText(id, value.data(), value.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
                          grow_string, &value);
}

}  // namespace

// Called every frame; each function returns at once while its own window is closed.
void draw_float_windows(App& app) {
  draw_settings_window(app);
  draw_about_window(app);
  draw_help_window(app);
}

// ---- settings ----------------------------------------------------------------
void reload_effects_after_save(App& app) { app.reload_effects(); }

void draw_source_row(App& app, const SourceRow& row, const std::map<std::string, std::string>& problems) {
  std::string* value = source_field(app.settings, row.field);
  if (!value) return;
  const std::string field(row.field);
  // Both folder rows use the same "##value" id and button keys; the field name on the id stack
  // keeps them apart.
  ImGui::PushID(field.c_str());
  const std::string label = t(row.label_key);
  ImGui::TextUnformatted(label.c_str());
  // Follows the window's width: at the initial 720 pixels the field gets 720 - 270 = 450.
  ImGui::SetNextItemWidth(ImGui::GetWindowWidth() - ROW_BUTTONS_W);
  // Typing changes app.settings at once, but the file only on Save. The message is cleared because
  // an earlier "saved" would no longer describe what is shown.
  if (input_text("##value", *value)) set_settings_msg(app.windows, "");
  ImGui::SameLine();
  if (button("btn.browse")) {
    std::string chosen = pick_folder(t("set.pick_title", label), *value);
    // An empty result leaves the folder as it was.
    if (!chosen.empty()) {
      *value = chosen;
      set_settings_msg(app.windows, "");
    }
  }
  ImGui::SameLine();
  if (button("btn.open_folder")) reveal(*value);
  // A field with a problem shows the warning, a filled one without a problem shows the OK line,
  // and an empty one without a problem shows neither.
  if (auto p = problems.find(field); p != problems.end()) {
    ImGui::PushStyleColor(ImGuiCol_Text, vec4(diag_color(Level::warn)));
    ImGui::TextWrapped("%s", (std::string(diag_icon(Level::warn)) + " " + t(p->second)).c_str());
    ImGui::PopStyleColor();
  } else if (!value->empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, vec4(diag_color(Level::info)));
    ImGui::TextWrapped("%s", ("• " + t("set.ok")).c_str());
    ImGui::PopStyleColor();
  }
  hint(t(row.hint_key));
  space();
  ImGui::PopID();
}

void draw_settings_window(App& app) {
  if (!app.windows.settings) return;
  begin_size(ImVec2(372.0f, 60.0f), SETTINGS_W, g_settings_h);
  // Cleared by the title bar's close button through Begin, or by the Close button below. The
  // window's state is changed only after End, so the frame is always completed.
  bool open = true;
  const bool visible = ImGui::Begin(with_id(t("set.title"), "settings").c_str(), &open);
  if (visible) {
    separator_text(t("set.sources"));
    ImGui::TextWrapped("%s", t("set.intro").c_str());
    space();
    std::map<std::string, std::string> problems;
    // Checked anew each frame, so the warnings follow the typing. emplace keeps the first problem
    // of a field and ignores later ones.
    for (auto& [field, key] : app.settings.problems()) problems.emplace(field, key);
    for (const SourceRow& row : SOURCES) draw_source_row(app, row, problems);

    separator_text(t("set.lang"));
    const std::string preview(lang_name(app.settings.lang));
    if (ImGui::BeginCombo("##lang", preview.c_str())) {
      for (std::string_view code : LANGS) {
        const bool current = code == app.settings.lang;
        // Picking the language already in use changes nothing and keeps the message.
        if (ImGui::Selectable(std::string(lang_name(code)).c_str(), current) && !current) {
          app.settings.lang = std::string(code);
          // The setting and the active language are separate and must change together. Texts drawn
          // earlier in this frame, such as the title, switch in the next one.
          set_lang(code);
          set_settings_msg(app.windows, "");
        }
        if (current) ImGui::SetItemDefaultFocus();
      }
      ImGui::EndCombo();
    }
    hint(t("set.lang_hint"));

    separator_text(t("set.assoc"));
    ImGui::TextWrapped("%s", t("set.assoc_intro").c_str());
    hint(t(is_linked() ? "assoc.state_on" : "assoc.state_off"));
    space();
    // link() runs only on the click, and the key it returns names the message to show; unlink()
    // below works the same way.
    if (button("btn.assoc_link")) set_settings_msg(app.windows, t(link().key));
    ImGui::SameLine();
    if (button("btn.assoc_unlink")) set_settings_msg(app.windows, t(unlink().key));

    space();
    ImGui::Checkbox(with_id(t("set.single_win"), "set.single_win").c_str(), &app.settings.single_window);
    hint(t("set.single_win_hint"));

    ImGui::Separator();
    if (button("btn.save")) {
      // save() reports failure as text, and an empty string means success.
      std::string err = app.settings.save();
      if (!err.empty()) {
        set_settings_msg(app.windows, t("set.save_failed", err));
      } else {
        set_settings_msg(app.windows, t("set.saved", config_path()));
        // The GFX folder may have changed, and load_model_effects resolves effect files against
        // it. With no model open there is nothing to reload.
        if (app.model()) reload_effects_after_save(app);
      }
    }
    ImGui::SameLine();
    if (button("btn.defaults")) {
      // The defaults replace the whole object, so the language is carried over; otherwise the
      // setting could differ from the language on screen. Nothing is written to disk until Save.
      const std::string lang = app.settings.lang;
      app.settings = Settings::defaults();
      app.settings.lang = lang;
      set_settings_msg(app.windows, t("set.defaults_msg"));
    }
    ImGui::SameLine();
    if (button("btn.close")) open = false;
    // Read after all the buttons, so a message set in this frame is shown in this frame.
    const std::string& msg = app.windows.settings_msg;
    if (!msg.empty()) ImGui::TextWrapped("%s", msg.c_str());
    // Measured only while the content is drawn: a collapsed window would otherwise store a height
    // without it.
    g_settings_h = end_height();
  }
  // ImGui requires End for every Begin, even when Begin returned false.
  ImGui::End();
  if (!open) close_settings(app.windows);
}

// ---- help --------------------------------------------------------------------
void draw_help_window(App& app) {
  if (!app.windows.help) return;
  begin_size(ImVec2(848.0f, 60.0f), HELP_W, g_help_h);
  bool open = true;
  const bool visible = ImGui::Begin(with_id(t("help.title"), "help").c_str(), &open);
  if (visible) {
    ImGui::TextWrapped("%s", t("help.intro").c_str());
    space();
    for (const KeyHelpRow& row : KEYS_HELP) {
      if (is_group(row)) {
        separator_text(t(row.first));
        // A group has no description key, so the two-column part below must be skipped.
        continue;
      }
      muted(pad_right(key_help_first(row), 12));
      // A fixed x lines up the descriptions; padding to 12 characters alone would not, as glyph
      // widths differ in a proportional font.
      ImGui::SameLine(HELP_DESC_X);
      ImGui::TextWrapped("%s", t(row.desc_key).c_str());
    }
    ImGui::Separator();
    if (button("btn.close")) open = false;
    g_help_h = end_height();
  }
  ImGui::End();
  if (!open) close_help(app.windows);
}

// ---- about -------------------------------------------------------------------
void draw_about_window(App& app) {
  if (!app.windows.about) return;
  begin_size(ImVec2(400.0f, 260.0f), ABOUT_W, g_about_h);
  bool open = true;
  // The part after ### is the window's id. Title and buttons here are literal English, like the
  // text itself, so they bypass t().
  const bool visible = ImGui::Begin("About###about", &open);
  if (visible) {
    for (const AboutLine& line : about_en()) {
      switch (line.kind) {
        case AboutKind::h1:
          ImGui::TextUnformatted(line.text.c_str());
          ImGui::Separator();
          break;
        case AboutKind::h2:
          ImGui::PushStyleColor(ImGuiCol_Text, vec4(diag_color(Level::info)));
          ImGui::TextUnformatted(line.text.c_str());
          ImGui::PopStyleColor();
          break;
        case AboutKind::link:
          // The line shows the bare site text, and about_link_url adds the scheme only when it is
          // absent.
          if (text_link(line.text)) open_url(about_link_url(line.text));
          break;
        case AboutKind::dim:
          ImGui::PushStyleColor(ImGuiCol_Text, DIM_COLOR);
          ImGui::TextWrapped("%s", line.text.c_str());
          ImGui::PopStyleColor();
          break;
        case AboutKind::body:
          ImGui::TextWrapped("%s", line.text.c_str());
          break;
      }
      space();
    }
    // These lines appear on request and make the content taller; the height stored below lets the
    // window grow to fit in the next frame.
    if (app.windows.provenance) {
      ImGui::Separator();
      ImGui::PushStyleColor(ImGuiCol_Text, DIM_COLOR);
      for (const std::string& line : provenance_summary()) ImGui::TextUnformatted(line.c_str());
      ImGui::PopStyleColor();
    }
    ImGui::Separator();
    // Copies the About lines only, without the provenance lines even when they are shown.
    if (ImGui::Button("Copy###about.copy")) ImGui::SetClipboardText(about_plain().c_str());
    ImGui::SameLine();
    if (ImGui::Button("Close###about.close")) open = false;
    g_about_h = end_height();
  }
  ImGui::End();
  if (!open) close_about(app.windows);
}

}  // namespace tessaro

// Interface languages: the table of texts and the formatting around it.
//
// Sections:
//   STRINGS and PLURALS   the texts, grouped by key group, in table order
//   language              the process-wide current language
//   formatting            the printf-style substitution
//   lookup                t, tn, group
//   checks                verify_i18n
#include "i18n.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>

#include "platform/utf8.h"

namespace tessaro {

// ---- STRINGS and PLURALS ----------------------------------------------------

const std::array<I18nText, STRINGS_COUNT> STRINGS = {{
    {"app.panel", "Просмотр модели", "Model preview"},
    {"btn.settings", "Настройки", "Settings"},
    {"btn.about", "О программе", "About"},
    {"btn.close", "Закрыть", "Close"},
    {"btn.save", "Сохранить", "Save"},
    {"btn.browse", "Обзор…", "Browse…"},
    {"btn.copy", "Копировать", "Copy"},
    {"btn.clear", "Очистить", "Clear"},
    {"btn.defaults", "Стандартные пути", "Default paths"},
    {"btn.open_folder", "Показать в проводнике", "Show in Explorer"},
    {"btn.play", "Играть", "Play"},
    {"btn.pause", "Пауза", "Pause"},
    {"btn.keys", "Клавиши", "Keys"},
    {"btn.assoc_link", "Связать .ski/.smd", "Associate .ski/.smd"},
    {"btn.assoc_unlink", "Отвязать", "Remove association"},
    {"copied", "Скопировано", "Copied"},
    {"copied.nothing", "Нечего копировать", "Nothing to copy"},
    {"help.title", "Горячие клавиши", "Keyboard shortcuts"},
    {"help.intro", "Работают, когда курсор не в поле ввода.", "Active when no text field has focus."},
    {"help.grp_nav", "Каталог", "Catalog"},
    {"help.grp_anim", "Анимация", "Animation"},
    {"help.grp_view", "Вид", "View"},
    {"help.grp_rec", "Запись", "Recording"},
    {"help.grp_mouse", "Мышь", "Mouse"},
    {"help.k_nav", "Предыдущая / следующая модель", "Previous / next model"},
    {"help.k_esc", "Закрыть окно или список", "Close window or list"},
    {"help.k_play", "Играть / пауза", "Play / pause"},
    {"help.k_act", "Предыдущее / следующее действие", "Previous / next action"},
    {"help.k_frame", "Шаг на кадр назад / вперёд", "Step one frame back / forward"},
    {"help.k_home", "В начало клипа", "Go to first frame"},
    {"help.k_fit", "Навести камеру на модель", "Fit camera to model"},
    {"help.k_rotate", "Авто-вращение", "Auto-rotate"},
    {"help.k_fx", "Эффекты", "Effects"},
    {"help.k_axes", "Гизмо осей", "Axes gizmo"},
    {"help.k_rec", "Записать модель в файл (формат — в разделе «Запись»)",
     "Record the model to a file (format: “Recording” section)"},
    {"help.m_lmb", "ЛКМ", "LMB"},
    {"help.m_rmb", "ПКМ", "RMB"},
    {"help.m_wheel", "Колесо", "Wheel"},
    {"help.k_orbit", "Вращать вид", "Orbit view"},
    {"help.k_pan", "Панорама", "Pan"},
    {"help.k_zoom", "Масштаб", "Zoom"},
    {"key.playing", "Играет", "Playing"},
    {"key.paused", "Пауза", "Paused"},
    {"key.frame_at", "Кадр %d из %d", "Frame %d of %d"},
    {"key.frame_first", "Первый кадр", "First frame"},
    {"key.fit", "Камера наведена", "Camera fitted"},
    {"key.rotate_on", "Авто-вращение включено", "Auto-rotate on"},
    {"key.rotate_off", "Авто-вращение выключено", "Auto-rotate off"},
    {"key.fx_on", "Эффекты включены", "Effects on"},
    {"key.fx_off", "Эффекты выключены", "Effects off"},
    {"key.axes_on", "Гизмо осей включено", "Axes gizmo on"},
    {"key.axes_off", "Гизмо осей выключено", "Axes gizmo off"},
    {"rec.gif", "GIF — клип действия", "GIF — action clip"},
    {"rec.png", "PNG — один кадр", "PNG — single frame"},
    {"rec.scale", "Размер", "Size"},
    {"rec.start", "Запись", "Record"},
    {"rec.start_hint", "Сохранить рядом с программой:\n%s", "Save next to the program:\n%s"},
    {"rec.started", "Идёт запись…", "Recording…"},
    {"rec.busy", "кадр %d из %d", "frame %d of %d"},
    {"rec.saved", "Записано: %s", "Recorded: %s"},
    {"rec.saved_to", "Запись сохранена: %s", "Recording saved: %s"},
    {"rec.failed", "Записать не удалось: %s", "Recording failed: %s"},
    {"rec.open_folder", "Открыть папку", "Open folder"},
    {"rec.no_clip", "У модели нет анимации — GIF будет из одного кадра",
     "This model has no animation — the GIF will be a single frame"},
    {"nav.search_hint", "поиск модели…", "search model…"},
    {"nav.found", "найдено: %d", "found: %d"},
    {"nav.prev", "Предыдущая модель", "Previous model"},
    {"nav.next", "Следующая модель", "Next model"},
    {"nav.list", "Список моделей папки", "Models in this folder"},
    {"sec.model", "Модель", "Model"},
    {"sec.files", "Файлы модели", "Model files"},
    {"sec.anim", "Анимация", "Animation"},
    {"sec.effects", "Эффекты", "Effects"},
    {"sec.textures", "Текстуры", "Textures"},
    {"sec.rec", "Запись", "Recording"},
    {"sec.view", "Вид", "View"},
    {"sec.diag", "Диагностика", "Diagnostics"},
    {"model.none", "Модель не открыта", "No model open"},
    {"model.drop_hint", "Перетащите сюда .ecm, .smd или .ski", "Drag and drop an .ecm, .smd or .ski here"},
    {"model.open_hint", "Или задайте папку models в настройках и листайте её сверху.",
     "Or set the models folder in Settings and browse it from the top bar."},
    {"model.load_failed", "Модель не загрузилась", "Model failed to load"},
    {"model.cube_shown", "Показан куб-заглушка.", "Showing a placeholder cube."},
    {"model.entry", "Точка входа", "Entry point"},
    {"model.promoted", "Собрана по связям из .ecm", "Assembled through links from .ecm"},
    {"files.missing", "нет", "none"},
    {"files.copy_path", "Копировать полный путь", "Copy full path"},
    {"files.copy_name", "Копировать имя файла", "Copy file name"},
    {"files.hint", "ЛКМ — копировать путь · ПКМ — меню", "Click to copy path · right-click for menu"},
    {"files.reveal", "Показать в проводнике", "Show in Explorer"},
    {"anim.action", "Действие", "Action"},
    {"anim.no_clip", "У действия нет клипа", "This action has no clip"},
    {"anim.frame", "Кадр", "Frame"},
    {"anim.frames_fps", "%d кадр. · %.0f fps", "%d frames · %.0f fps"},
    {"anim.copy_name", "Копировать имя действия", "Copy action name"},
    {"anim.copy_name_hint", "Оригинальное имя из .ecm — движок ищет действие строго по нему.",
     "The original name from .ecm — the engine looks the action up by it."},
    {"anim.copy_stck", "Копировать путь к .stck", "Copy .stck path"},
    {"anim.copy_list", "Копировать список действий", "Copy action list"},
    {"anim.count", "действий: %d", "actions: %d"},
    {"fx.show", "Показывать эффекты", "Show effects"},
    {"fx.stats", "%d эфф. · %d на костях · %d частиц", "%d fx · %d on bones · %d particles"},
    {"fx.blocks", "GFX-блоков в .ecm: %d", "GFX blocks in .ecm: %d"},
    {"fx.not_loaded", "не загружены: %s", "not loaded: %s"},
    {"fx.hook", "хук", "hook"},
    {"fx.hook_root", "корень модели", "model root"},
    {"fx.copy_path", "Копировать путь к .gfx", "Copy .gfx path"},
    {"fx.copy_name", "Копировать имя .gfx", "Copy .gfx name"},
    {"fx.copy_hook", "Копировать имя хука", "Copy hook name"},
    {"fx.copy_list", "Копировать список эффектов", "Copy effect list"},
    {"fx.missing_file", "файл не найден", "file not found"},
    {"fx.act", "действие", "action"},
    {"fx.copy_act", "Копировать имя действия", "Copy action name"},
    {"fx.events_hdr", "Событийных: %d — играют при своём действии. Показать сейчас:",
     "Event-driven: %d — play with their action. Show now:"},
    {"fx.force_hint", "Включить эффекты этого действия, не проигрывая клип.",
     "Show this action's effects without playing the clip."},
    {"tex.copy_path", "Копировать путь к текстуре", "Copy texture path"},
    {"tex.copy_name", "Копировать имя текстуры", "Copy texture name"},
    {"tex.missing", "не найдена", "not found"},
    {"view.autorotate", "Авто-вращение", "Auto-rotate"},
    {"view.axes", "Оси (G)", "Axes (G)"},
    {"view.log_pane", "Лог справа", "Log pane"},
    {"view.controls", "← → модели · пробел пауза · F1 клавиши", "← → models · space pause · F1 keys"},
    {"view.axes_legend", "X=красн +X · Y=зел +Y · Z=син вертикаль", "X=red +X · Y=green +Y · Z=blue up"},
    {"view.fps", "%.0f fps · %d×%d", "%.0f fps · %d×%d"},
    {"bl.card", "Копировать карточку модели", "Copy model card"},
    {"bl.card_hint", "Все пути и связи одним текстом — вставить в заметки к задаче.",
     "Every path and link as one block — paste it into your task notes."},
    {"bl.folder", "Копировать путь к папке модели", "Copy model folder path"},
    {"diag.summary", "%d ошиб. · %d пред. · %d инфо", "%d errors · %d warnings · %d info"},
    {"diag.clean", "Проблем нет — модель показана полностью.", "No problems — the model is shown in full."},
    {"log.title", "Лог", "Log"},
    {"log.only_bad", "Только проблемы", "Problems only"},
    {"log.dropped", "(старые записи вытеснены: %d)", "(older records dropped: %d)"},
    {"log.select_field", "Поле для выделения", "Selectable text field"},
    {"stat.anim_frames", "анимация (%s)", "animation (%s)"},
    {"stat.anim_acts", "анимация (%s)", "animation (%s)"},
    {"stat.no_anim", "без анимации", "no animation"},
    {"stat.empty", "Нет модели — перетащите .ecm / .smd / .ski в окно.",
     "No model — drag an .ecm / .smd / .ski into the window."},
    {"set.title", "Настройки", "Settings"},
    {"set.sources", "Источники", "Sources"},
    {"set.intro", "Папки клиента Perfect World, из которых берутся модели и эффекты.",
     "Perfect World client folders that models and effects are read from."},
    {"set.src_models", "Папка моделей (models)", "Models folder (models)"},
    {"set.src_gfx", "Папка эффектов (gfx)", "Effects folder (gfx)"},
    {"set.models_hint", "Каталог моделей клиента — с него начинается обзор и поиск.",
     "The client's models directory — browsing and search start here."},
    {"set.gfx_hint",
     "Корень эффектов. Пути из .ecm отсчитываются от него. Берётся, только если рядом с моделью своей папки "
     "gfx не нашлось.",
     "Effects root. Paths inside .ecm are resolved against it. Used only when the model has no gfx folder of "
     "its own."},
    {"set.ok", "Папка на месте", "Folder found"},
    {"set.pick_title", "Укажите папку: %s", "Choose folder: %s"},
    {"set.saved", "Сохранено: %s", "Saved: %s"},
    {"set.save_failed", "Не сохранилось: %s", "Not saved: %s"},
    {"set.defaults_msg", "Подставлены стандартные пути — нажмите «Сохранить».",
     "Default paths filled in — press Save."},
    {"set.lang", "Язык интерфейса", "Interface language"},
    {"set.lang_hint",
     "Имена моделей, действий и файлов не переводятся — движок ищет их по оригинальной строке.",
     "Model, action and file names are never translated — the engine looks them up by the original string."},
    {"set.not_found", "Папка не найдена", "Folder not found"},
    {"set.expect_gfx", "Ожидалась сама папка «gfx» — пути внутри .ecm отсчитываются от неё",
     "Expected the «gfx» folder itself — paths inside .ecm resolve against it"},
    {"set.assoc", "Открытие файлов", "File association"},
    {"set.assoc_intro",
     "Связать .ski и .smd с tessaro: двойной клик по файлу откроет модель здесь. Пишется в текущего "
     "пользователя, права администратора не нужны.",
     "Associate .ski and .smd with tessaro: double-clicking a file opens the model here. Written for the "
     "current user; no administrator rights needed."},
    {"set.single_win", "Открывать в том же окне", "Open in the same window"},
    {"set.single_win_hint",
     "Двойной клик по .ski/.smd показывает модель в уже открытом tessaro. Снимите галочку — каждый клик "
     "откроет новую копию программы.",
     "Double-clicking .ski/.smd shows the model in the already open tessaro. Uncheck to open a new copy on "
     "every click."},
    {"assoc.state_on", "Сейчас связано.", "Currently associated."},
    {"assoc.state_off", "Сейчас не связано.", "Not associated."},
    {"assoc.linked",
     "Связано. Двойной клик по .ski/.smd открывает tessaro. Если Windows всё ещё открывает файл другой "
     "программой — один раз «Открыть с помощью → Всегда».",
     "Associated. Double-clicking .ski/.smd opens tessaro. If Windows still opens the file with another "
     "program, do «Open with → Always» once."},
    {"assoc.linked_xdg",
     "Связано. Двойной клик по .ski/.smd открывает tessaro. Если файловый менеджер всё ещё открывает файл "
     "другой программой — один раз выберите tessaro в «Открыть с помощью».",
     "Associated. Double-clicking .ski/.smd opens tessaro. If the file manager still opens the file with "
     "another program, choose tessaro in «Open with» once."},
    {"assoc.unlinked", "Отвязано: записи tessaro для .ski/.smd удалены.",
     "Removed: tessaro entries for .ski/.smd deleted."},
    {"assoc.err_not_win", "Ассоциации доступны только в Windows.",
     "File association is available on Windows only."},
    {"assoc.err_generic", "Не удалось изменить ассоциацию (подробности в консоли).",
     "Could not change the association (see console for details)."},
}};

// The order of forms matters because tn_whole picks them by position. Russian has the forms for 1,
// for 2 to 4 and for 5 and more (1 вершина, 3 вершины, 5 вершин); English has singular and plural.
const std::array<PluralForms, 7> PLURALS = {{
    {"n.verts", {"вершина", "вершины", "вершин"}, {"vertex", "vertices"}},
    {"n.tris", {"треугольник", "треугольника", "треугольников"}, {"triangle", "triangles"}},
    {"n.parts", {"часть", "части", "частей"}, {"part", "parts"}},
    {"n.bones", {"кость", "кости", "костей"}, {"bone", "bones"}},
    {"n.fx", {"эффект", "эффекта", "эффектов"}, {"effect", "effects"}},
    {"n.frames", {"кадр", "кадра", "кадров"}, {"frame", "frames"}},
    {"n.acts", {"действие", "действия", "действий"}, {"action", "actions"}},
}};

// Gathers the characters of both languages whatever the current one is, so the result stays the
// same after set_lang. Keys are not included, although an unknown key is shown as text by the
// lookup functions.
std::vector<uint32_t> interface_code_points() {
  std::vector<uint32_t> out;
  auto add = [&](std::string_view text) {
    for (uint32_t cp : utf8_to_codepoints(text)) out.push_back(cp);
  };
  for (const I18nText& s : STRINGS) {
    add(s.ru);
    add(s.en);
  }
  for (const PluralForms& p : PLURALS) {
    for (std::string_view f : p.ru) add(f);
    for (std::string_view f : p.en) add(f);
  }
  for (const LangName& l : LANG_NAMES) add(l.name);
  add(INTERFACE_SYMBOLS);
  // unique only removes neighbours that are equal, so the sort has to come first. The caller gets
  // an ascending list without repeats.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::string_view lang_name(std::string_view code) {
  for (const LangName& l : LANG_NAMES)
    if (l.code == code) return l.name;
  // An unknown code is returned as it came. The view then points at the caller's characters and is
  // valid only as long as they are.
  return code;
}

// ---- language -----------------------------------------------------------------

namespace {

// Index into LANGS; touched by the interface thread only.
size_t g_lang = 0;

// Tied to set_lang, which stores 1 for "en" and 0 for everything else. English must therefore stay
// second in LANGS, or get_lang would report another language than the texts use.
bool english() { return g_lang == 1; }

// Built on the first lookup and kept until the program ends. It holds pointers into STRINGS and
// views of its keys, which stay valid because the table is constant and static.
const std::unordered_map<std::string_view, const I18nText*>& string_index() {
  static const auto index = [] {
    std::unordered_map<std::string_view, const I18nText*> m;
    m.reserve(STRINGS.size() * 2);
    // emplace keeps the entry that is already there, so of two rows with the same key the first
    // one in the table is used.
    for (const I18nText& e : STRINGS) m.emplace(e.key, &e);
    return m;
  }();
  return index;
}

// A plain search is enough for seven rows. Null means the key is unknown, and tn_whole then shows
// the key itself.
const PluralForms* find_plural(std::string_view key) {
  for (const PluralForms& p : PLURALS)
    if (p.key == key) return &p;
  return nullptr;
}

}  // namespace

// Only the exact text "en" selects English. Other input, including "EN" and an empty string,
// selects Russian, so g_lang never leaves the range 0 to 1.
void set_lang(std::string_view lang) { g_lang = lang == "en" ? 1 : 0; }

std::string_view get_lang() { return LANGS[g_lang]; }

// ---- formatting -----------------------------------------------------------------

namespace {

// One conversion as written in a text. "%-8.3f" gives left, width 8, precision 3 and conv 'f'. The
// zero flag has no effect on text arguments, and alt acts only on 'x'.
struct Placeholder {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = 0;
  int precision = -1;  // -1: none given
  char conv = 0;
};

// Takes a plain char and ignores the locale. std::isdigit would need a cast first, since UTF-8
// bytes can be negative as char.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Parses the placeholder that starts at fmt[i] == '%'; on success sets `end`
// to the index after it. Widths and precisions are capped so that a hostile
// text cannot ask for a huge padding.
bool parse_placeholder(std::string_view fmt, size_t i, Placeholder& s, size_t& end) {
  size_t j = i + 1;
  // Flags may come in any order and may repeat. A leading 0 is taken here as a flag, so "%05d"
  // means zero padding with width 5.
  for (; j < fmt.size(); ++j) {
    char c = fmt[j];
    if (c == '-')
      s.left = true;
    else if (c == '+')
      s.plus = true;
    else if (c == ' ')
      s.space = true;
    else if (c == '#')
      s.alt = true;
    else if (c == '0')
      s.zero = true;
    else
      break;
  }
  // The cap is applied after each digit, so the value before it is at most 1000 * 10 + 9 and the
  // int cannot overflow however many digits follow.
  for (; j < fmt.size() && is_digit(fmt[j]); ++j) s.width = std::min(s.width * 10 + (fmt[j] - '0'), 1000);
  if (j < fmt.size() && fmt[j] == '.') {
    ++j;
    // A point without digits means precision 0, as in C, which differs from -1 for no precision at
    // all. "%.f" prints 2.4 as 2, while "%f" prints 2.400000.
    s.precision = 0;
    for (; j < fmt.size() && is_digit(fmt[j]); ++j)
      s.precision = std::min(s.precision * 10 + (fmt[j] - '0'), 1000);
  }
  // Length modifiers carry no meaning for these argument kinds.
  while (j < fmt.size() && (fmt[j] == 'h' || fmt[j] == 'l' || fmt[j] == 'L')) ++j;
  // The text ended before a conversion letter, as in "50%" with nothing after it. The whole
  // formatting is then refused.
  if (j >= fmt.size()) return false;
  char c = fmt[j];
  // Only these letters are supported. Others, such as 'c', 'u' or a '*' for the width, make
  // format_printf return nullopt.
  if (c != 's' && c != 'd' && c != 'i' && c != 'f' && c != 'g' && c != 'e' && c != 'x') return false;
  s.conv = c;
  end = j + 1;
  return true;
}

// A real number as text the way a script language prints it: shortest
// round-trip digits, and ".0" on a whole value.
std::string real_text(double v) {
  // These have to return early: neither "nan" nor "inf" contains a point or an 'e', so ".0" would
  // be added to them below.
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string out(buf, r.ptr);
  // The shortest form of 3.0 is "3", which becomes "3.0" so that it still reads as a real number.
  // A value such as 0.25 or 1e+30 already shows it and stays as it is.
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

// Puts sign and body together at the wanted width. With sign "-", body "7" and width 4, left gives
// "-7  ", zero gives "-007" and the default gives "  -7". Left wins when both flags are set.
void pad(std::string& out, std::string_view sign, std::string_view body, const Placeholder& s, bool numeric) {
  size_t len = sign.size() + body.size();
  // The width is compared before the subtraction, because the unsigned difference would wrap to a
  // huge fill when the text is longer than the width.
  size_t fill = s.width > int(len) ? size_t(s.width) - len : 0;
  if (s.left) {
    out.append(sign).append(body).append(fill, ' ');
  } else if (s.zero && numeric) {
    // Zeros go between sign and digits. Text is never padded this way, and the caller passes
    // numeric as false for infinity and NaN too.
    out.append(sign).append(fill, '0').append(body);
  } else {
    out.append(fill, ' ').append(sign).append(body);
  }
}

// A minus always comes first, and a plus beats a space when both flags are given, as in C. The
// views point at literals, so they stay valid.
std::string_view sign_of(bool negative, const Placeholder& s) {
  if (negative) return "-";
  if (s.plus) return "+";
  if (s.space) return " ";
  return "";
}

// Truncates UTF-8 text to at most n code points.
std::string_view first_code_points(std::string_view text, int n) {
  // Each round steps over one lead byte and then its continuation bytes, which have the form
  // 10xxxxxx. "Кадр" cut to 2 code points keeps 4 bytes, "Ка", so no letter is split. A text
  // shorter than n comes back whole.
  size_t i = 0;
  for (int k = 0; k < n && i < text.size(); ++k) {
    ++i;
    while (i < text.size() && (uint8_t(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

// Appends one converted argument, or returns false when its kind does not suit the conversion. The
// output is touched only by pad, after all checks, so a refusal leaves it unchanged.
bool format_one(std::string& out, const Placeholder& s, const I18nArg& a) {
  switch (s.conv) {
    case 's': {
      // Declared outside the branches because body may be a view of it and is still read by pad at
      // the end.
      std::string tmp;
      std::string_view body;
      if (a.kind() == I18nArg::Kind::text) {
        body = a.text();
      } else if (a.kind() == I18nArg::Kind::whole) {
        tmp = std::to_string(a.whole());
        body = tmp;
      } else {
        tmp = real_text(a.real());
        body = tmp;
      }
      // For text, precision is an upper limit in code points: "%.3s" prints "Кадр" as "Кад". It
      // also cuts numbers that are printed through %s.
      if (s.precision >= 0) body = first_code_points(body, s.precision);
      pad(out, "", body, s, false);
      return true;
    }
    case 'd':
    case 'i':
    case 'x': {
      int64_t v;
      if (a.kind() == I18nArg::Kind::whole) {
        v = a.whole();
      } else if (a.kind() == I18nArg::Kind::real && s.conv != 'x' && std::isfinite(a.real())) {
        v = truncate_whole(a.real());
      } else {
        return false;
      }
      bool neg = v < 0;
      // The negation is done in unsigned arithmetic because the smallest int64_t has no positive
      // counterpart: its magnitude, 2^63, fits only in uint64_t.
      uint64_t mag = neg ? uint64_t(0) - uint64_t(v) : uint64_t(v);
      char buf[32];
      // Only the magnitude is converted and the sign is added apart. A negative value in
      // hexadecimal therefore prints as -ff for -255, not as the two's complement that C's printf
      // gives.
      auto r = std::to_chars(buf, buf + sizeof buf, mag, s.conv == 'x' ? 16 : 10);
      std::string body(buf, r.ptr);
      // For whole numbers precision is the least number of digits, filled with zeros: "%.3d"
      // prints 7 as 007.
      if (s.precision >= 0 && int(body.size()) < s.precision)
        body.insert(0, size_t(s.precision) - body.size(), '0');
      std::string sign(sign_of(neg, s));
      // The prefix joins the sign so that zero padding lands after it: "%#06x" prints 255 as
      // 0x00ff.
      if (s.conv == 'x' && s.alt) sign += "0x";
      Placeholder eff = s;
      // A given precision switches zero padding off, as in C, so "%05.3d" prints 7 as 007 with two
      // spaces before it. The change is made on a copy because s is the caller's.
      if (s.precision >= 0) eff.zero = false;
      pad(out, sign, body, eff, true);
      return true;
    }
    default: {  // f, g, e
      double v;
      if (a.kind() == I18nArg::Kind::real)
        v = a.real();
      else if (a.kind() == I18nArg::Kind::whole)
        v = double(a.whole());
      else
        return false;
      // signbit also sees the sign of negative zero, which v < 0 would miss. Since the sign is
      // kept apart from the rounded digits, -0.4 with "%.0f" prints as -0, as in C.
      bool neg = std::signbit(v);
      double mag = std::fabs(v);
      std::string body;
      if (std::isnan(v)) {
        body = "nan";
      } else if (std::isinf(v)) {
        body = "inf";
      } else {
        // to_chars with a precision rounds correctly, so exact halves go to
        // the even neighbour whatever the C library's printf would do.
        int prec = s.precision < 0 ? 6 : s.precision;
        std::chars_format f = s.conv == 'f'   ? std::chars_format::fixed
                              : s.conv == 'e' ? std::chars_format::scientific
                                              : std::chars_format::general;
        // With 'g', precision counts significant digits, and C treats 0 as 1.
        if (s.conv == 'g' && prec == 0) prec = 1;
        // Fixed notation of the largest double takes 309 digits before the point.
        char small[512];
        std::string big;
        char* first = small;
        size_t room = sizeof small;
        // 330 leaves room for those digits, the point and an exponent, and the precision comes on
        // top. Up to precision 182 the stack buffer is enough; the cap of 1000 in
        // parse_placeholder limits the larger one to 1330 bytes.
        if (size_t(prec) + 330 > room) {
          big.resize(size_t(prec) + 330);
          first = big.data();
          room = big.size();
        }
        auto r = std::to_chars(first, first + room, mag, f, prec);
        if (r.ec != std::errc()) return false;
        body.assign(first, r.ptr);
      }
      // NaN gets no minus even when its sign bit is set. Infinity keeps its sign but is padded
      // with spaces, since zeros before "inf" would not read as a number.
      pad(out, sign_of(neg && !std::isnan(v), s), body, s, std::isfinite(v));
      return true;
    }
  }
}

}  // namespace

// All or nothing: a malformed placeholder, an argument of the wrong kind, or too few or too many
// arguments gives nullopt, never a half-filled text. "Кадр %d из %d" with 3 and 10 gives "Кадр 3
// из 10".
std::optional<std::string> format_printf(std::string_view fmt, std::span<const I18nArg> args) {
  std::string out;
  out.reserve(fmt.size() + 16 * args.size());
  size_t next = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c != '%') {
      out += c;
      continue;
    }
    // A doubled percent sign prints one and uses no argument. It is tested before parsing because
    // parse_placeholder does not accept '%' as a conversion.
    if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    Placeholder s;
    size_t end = 0;
    if (!parse_placeholder(fmt, i, s, end)) return std::nullopt;
    if (next >= args.size()) return std::nullopt;
    if (!format_one(out, s, args[next++])) return std::nullopt;
    // The loop adds one itself, so this continues exactly at the character after the placeholder.
    i = end - 1;
  }
  // Unused arguments count as a mismatch as well, so a text that lost a placeholder is noticed
  // here.
  if (next != args.size()) return std::nullopt;
  return out;
}

// ---- lookup -----------------------------------------------------------------------

namespace {

// An entry without an English text falls back to Russian, so the interface shows something
// readable instead of a blank.
std::string_view chosen_text(const I18nText& e) { return english() && !e.en.empty() ? e.en : e.ru; }

}  // namespace

std::string t(std::string_view key) {
  const auto& index = string_index();
  auto it = index.find(key);
  // An unknown key is returned as the text, so the mistake shows up in the interface under its own
  // name.
  if (it == index.end()) return std::string(key);
  return std::string(chosen_text(*it->second));
}

std::string t_args(std::string_view key, std::span<const I18nArg> args) {
  const auto& index = string_index();
  auto it = index.find(key);
  if (it == index.end()) return std::string(key);
  std::string_view text = chosen_text(*it->second);
  // Without arguments the text is returned as stored and nothing in it is interpreted:
  // placeholders stay visible, and a doubled percent sign stays doubled.
  if (args.empty()) return std::string(text);
  if (auto done = format_printf(text, args)) return std::move(*done);
  // If the arguments do not fit, the text is shown with its placeholders unfilled, so the message
  // still reaches the user.
  return std::string(text);
}

int64_t truncate_whole(double n) {
  // NaN has to be tested first. It fails both range comparisons below and would reach the cast,
  // which is undefined for a value that int64_t cannot hold.
  if (std::isnan(n)) return 0;
  // 2^63 is exactly representable; anything at or above it is clamped.
  if (n >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (n <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return int64_t(n);  // conversion truncates toward zero
}

std::string group_whole(int64_t n) {
  bool neg = n < 0;
  uint64_t mag = neg ? uint64_t(0) - uint64_t(n) : uint64_t(n);
  char digits[24];
  auto r = std::to_chars(digits, digits + sizeof digits, mag);
  size_t len = size_t(r.ptr - digits);
  std::string out;
  out.reserve(len + len / 3 + 1);
  if (neg) out += '-';
  for (size_t i = 0; i < len; ++i) {
    // A space goes before each digit that has a multiple of three digits from itself to the end.
    // 1234567 has 7 digits, so spaces come at i = 1 and i = 4: "1 234 567". The test i > 0 keeps a
    // number like 123 from starting with a space.
    if (i > 0 && (len - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

// Gives the grouped number, a space and the noun in the form the number needs, such as "1 234
// вершины" for 1234. An unknown key takes the noun's place.
std::string tn_whole(std::string_view key, int64_t n) {
  std::string out = group_whole(n);
  out += ' ';
  const PluralForms* p = find_plural(key);
  if (!p) {
    out.append(key);
    return out;
  }
  if (english()) {
    // Only exactly 1 is singular in English, so 0 and -1 take the plural.
    out.append(n == 1 ? p->en[0] : p->en[1]);
    return out;
  }
  // In C++ the remainder of a negative number is negative or zero, so 10 is added to bring it into
  // 0 to 9, and 100 in the same way below. -1 gives a = 9 and b = 99, and so the third form.
  int64_t a = ((n % 10) + 10) % 10;
  int64_t b = ((n % 100) + 100) % 100;
  // The last digit chooses the form, except from 11 to 14, which b detects. 21 takes the first
  // form and 11 the third; 22 takes the second and 12 the third.
  if (a == 1 && b != 11)
    out.append(p->ru[0]);
  else if (a >= 2 && a <= 4 && (b < 12 || b > 14))
    out.append(p->ru[1]);
  else
    out.append(p->ru[2]);
  return out;
}

// ---- checks -----------------------------------------------------------------------

int count_placeholders(std::string_view text) {
  // Counts the conversions in a text without any arguments at hand, so that two translations can
  // be compared. "%d fx · %.0f fps" counts as 2.
  int count = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '%') {
      ++i;
      continue;
    }
    // A space is a flag too, so "50% done" contains the placeholder "% d". A literal percent sign
    // before such a word has to be doubled.
    size_t j = i + 1;
    while (j < text.size() && std::string_view("-+ #0").find(text[j]) != std::string_view::npos) ++j;
    while (j < text.size() && is_digit(text[j])) ++j;
    if (j + 1 < text.size() && text[j] == '.' && is_digit(text[j + 1])) {
      j += 2;
      while (j < text.size() && is_digit(text[j])) ++j;
    }
    if (j < text.size() && std::string_view("sdifgex%").find(text[j]) != std::string_view::npos) {
      // Only a directly doubled sign is a literal percent. With a flag or a width between the two
      // signs it is counted.
      if (!(j == i + 1 && text[j] == '%')) ++count;
      i = j + 1;
    } else {
      // This sign starts no placeholder, so the scan moves on by one character only. In "%.%d" the
      // second sign is then still found and counted.
      ++i;
    }
  }
  return count;
}

// Checks the built-in table. The overload below does the work and takes other tables by the same
// rules.
std::vector<std::string> verify_i18n() { return verify_i18n(STRINGS); }

// Returns one message for each row that breaks a rule, in table order; an empty result means that
// the table passed.
std::vector<std::string> verify_i18n(std::span<const I18nText> table) {
  std::vector<std::string> out;
  for (const I18nText& e : table) {
    std::string key(e.key);
    if (e.ru.empty() || e.en.empty()) {
      out.push_back(key + ": нет обоих языков");
      // With one text blank, comparing the counts would only report the same row a second time.
      continue;
    }
    // Only the number of placeholders is compared, not their kinds or order. Translators must keep
    // the order themselves, since format_printf hands out arguments from left to right.
    int ru = count_placeholders(e.ru), en = count_placeholders(e.en);
    if (ru != en) {
      out.push_back(key + ": разное число подстановок (" + std::to_string(ru) + " ru / " +
                    std::to_string(en) + " en)");
    }
  }
  return out;
}

}  // namespace tessaro

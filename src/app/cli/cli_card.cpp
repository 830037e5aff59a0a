// --card [--lang ru|en] PATH: the model card of a model, printed without a
// window. The model is read as the window reads it and the start action is
// chosen the same way, so the text equals what the panel's card button
// copies. Without a GL program to ask, the palette limit is MAX_BONES
// (scene/animator.h), the length the shader declares.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "app/core/effect_rows.h"
#include "app/core/model_card.h"
#include "app/core/start_action.h"
#include "formats/repr.h"
#include "i18n.h"
#include "platform/console.h"
#include "scene/animator.h"
#include "scene/browser.h"
#include "scene/model.h"
#include "settings.h"

namespace tessaro {

namespace {

int card_usage(const char* why) {
  std::fprintf(stderr, "tessaro --card: %s\nusage: tessaro --card [--lang ru|en] PATH\n", why);
  return 2;
}

}  // namespace

std::string card_for_path(const std::string& path) {
  // The card's paths are absolute, as the window's are.
  const Model model = load_model(absolute_path(path));
  std::unique_ptr<Animator> anim;
  const size_t bones = model.skeleton ? model.skeleton->bones.size() : 0;
  if (bones > 0 && bones <= size_t(MAX_BONES)) {
    anim = std::make_unique<Animator>(*model.skeleton, model.manifest ? &*model.manifest : nullptr);
    autoselect_action(*anim);
  }
  // The effect rows as the panel lists them.
  std::vector<EffectRow> rows;
  if (model.ecm && (!model.ecm->gfx.empty() || !model.ecm->act_gfx.empty())) {
    const std::string doc = model.ecm->path.empty() ? model.source_path : model.ecm->path;
    rows = effect_rows(*model.ecm, effects_root(doc, Settings::load().gfx_root));
  }
  return model_card_text(&model, anim.get(), rows.size(), effects_text(rows));
}

int cli_card(const std::vector<std::string>& args) {
  // Load-time status lines ([DDS] ...) would mix into the card.
  set_console_destination(stderr);
  struct Restore {
    ~Restore() { set_console_destination(nullptr); }
  } restore;
  std::optional<std::string> lang;
  std::string path;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--lang") {
      if (i + 1 >= args.size()) return card_usage("--lang needs ru or en");
      lang = args[++i];
      if (*lang != "ru" && *lang != "en") return card_usage("--lang needs ru or en");
    } else if (path.empty() && !args[i].empty() && args[i][0] != '-') {
      path = args[i];
    } else {
      return card_usage(("unexpected argument: " + args[i]).c_str());
    }
  }
  if (path.empty()) return card_usage("no model path");
  // The language the panel would speak: the settings' unless asked otherwise.
  set_lang(lang ? *lang : Settings::load().lang);
  std::string card;
  try {
    card = card_for_path(path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "TESSARO: не загружено '%s': %s\n", path.c_str(), repr_exception(e).c_str());
    return 1;
  }
  std::fwrite(card.data(), 1, card.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace tessaro

// The toast (see toast.h).
#include "app/core/toast.h"

#include "i18n.h"

namespace tessaro {

// Words the toast for a copy; when the copied text is empty, the name in `what` is ignored.
std::string copied_text(const std::string& what) {
  return what.empty() ? t("copied") : t("copied") + ": " + what;
}

std::string copy_toast_text(const std::string& text, const std::string& what) {
  return text.empty() ? t("copied.nothing") : copied_text(what);
}

}  // namespace tessaro

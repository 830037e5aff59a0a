/*
 * Holds the program's identity strings and builds the window title and provenance text from them.
 * Version, date and revision come from macros the build may define, with fallbacks here so the
 * code compiles without them.
 */
#include "brand.h"

#ifndef TESSARO_VERSION
#define TESSARO_VERSION "0.0.0"
#endif
#ifndef TESSARO_BUILD_DATE
#define TESSARO_BUILD_DATE "unknown"
#endif
#ifndef TESSARO_REVISION
#define TESSARO_REVISION "unknown"
#endif

#define TESSARO_SITE_HOST "quillmark.example"

namespace tessaro {

const char* const APP_VERSION = TESSARO_VERSION;
const char* const BUILD_DATE = TESSARO_BUILD_DATE;
// Adjacent literals are joined at compile time, so the host macro must expand to a string literal.
const char* const SITE = "https://" TESSARO_SITE_HOST "/";
const char* const SITE_HOST = TESSARO_SITE_HOST;
const char* const AUTHOR = "The tessaro developers";
const char* const COPYRIGHT =
    "Copyright (c) 2026 The tessaro developers. Quillmark View (tessaro) is free software under the MIT "
    "licence.";
const char* const TITLE = "Quillmark View - for website " TESSARO_SITE_HOST;

std::string window_title(std::string_view model_name) {
  if (model_name.empty()) return TITLE;
  std::string out(model_name);
  out += " \u2014 ";
  out += TITLE;
  return out;
}

const Provenance& provenance() {
  // Built on the first call and kept until the program exits, so callers may hold the reference.
  static const Provenance p{APP_NAME, APP_VERSION, BUILD_DATE, TESSARO_REVISION};
  return p;
}

std::string provenance_text() {
  const Provenance& p = provenance();
  return "application: " + p.application + "\nversion: " + p.version + "\nbuild date: " + p.build_date +
         "\nsource revision: " + p.source_revision;
}

}  // namespace tessaro

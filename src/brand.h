// The branding record (name, version, build date, website, author), the
// window title built from it, and the build's provenance record.
//
// Version, build date and source revision are fixed when the build is
// configured; everything else is a constant of the program.
#pragma once

#include <string>
#include <string_view>

namespace tessaro {

inline constexpr const char* APP_NAME = "Quillmark View";
extern const char* const APP_VERSION;  // "major.minor.patch"
extern const char* const BUILD_DATE;   // "YYYY-MM-DD" (UTC)
extern const char* const SITE;         // the website's address, "https://host/"
extern const char* const SITE_HOST;    // the website's host name
extern const char* const AUTHOR;
extern const char* const COPYRIGHT;  // one line: holder and licence
// APP_NAME, " - for website " and SITE_HOST.
extern const char* const TITLE;

// "<model name> — TITLE" for a non-empty name, TITLE alone for an empty one.
std::string window_title(std::string_view model_name);

// Where this build came from: application, version, build date and the
// source revision ("unknown" when it was not built from a git checkout).
struct Provenance {
  std::string application;
  std::string version;
  std::string build_date;
  std::string source_revision;
};
const Provenance& provenance();
// The record as text, one "key: value" line each, joined by line feeds.
std::string provenance_text();

}  // namespace tessaro

/*
 * Builds the texts of a file association and edits mimeapps.list, working on strings alone:
 * callers pass a file's whole content and store the result themselves. The builders return the
 * registry command, the desktop entry and the MIME package. The mimeapps functions share one path:
 * the text is split into lines, a scan keeps a flag for whether the current section is [Default
 * Applications], matching lines are changed or marked as dropped, and the rest is joined again.
 * Lines that are not touched go through unparsed, which keeps the user's own entries intact. No
 * state outlives a call.
 */
#include <stdexcept>

#include "platform/assoc.h"

namespace tessaro {

namespace {

constexpr std::string_view DEFAULTS_SECTION = "[Default Applications]";

// Carriage returns count as blanks, so keys and headers also match in a file with CRLF line ends.
// The result is a view into the caller's text and must not outlive it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Each input character is translated once and the output is never scanned again, so an ampersand
// that starts an entity is not escaped a second time.
std::string xml_escaped(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A desktop entry value of type string: line breaks and the backslash
// escaped. Callers keep line breaks out of what they pass.
std::string entry_string(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}

// mimeapps.list as lines without their line feeds; `ends_open` is true when
// the last line had none.
struct Lines {
  std::vector<std::string> lines;
  bool ends_open = false;
};

// "a\nb" gives two lines and ends_open true; "a\n" gives one line and ends_open false; an empty
// text gives no lines.
Lines split_lines(std::string_view text) {
  Lines out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      out.lines.emplace_back(text.substr(start));
      out.ends_open = true;
      break;
    }
    out.lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Exact inverse of split_lines: the last line gets its line feed back only if it had one, so an
// unedited file comes out byte for byte the same.
std::string join_lines(const Lines& l) {
  std::string out;
  for (size_t i = 0; i < l.lines.size(); ++i) {
    out += l.lines[i];
    if (i + 1 < l.lines.size() || !l.ends_open) out += '\n';
  }
  return out;
}

// The size test comes first because front() and back() are undefined on an empty view.
bool is_header(std::string_view line) {
  line = trim(line);
  return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

bool is_defaults_header(std::string_view line) { return trim(line) == DEFAULTS_SECTION; }

// The key of a "key=value" line, or "" for headers, comments and blanks.
std::string_view line_key(std::string_view line) {
  std::string_view t = trim(line);
  // An empty key doubles as "nothing to match here", so callers need no separate test for comments
  // or headers.
  if (t.empty() || t.front() == '#' || is_header(t)) return {};
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return {};
  return trim(t.substr(0, eq));
}

// Call it only for a line in which line_key found a key: without an equals sign find gives npos,
// npos + 1 wraps to 0, and the whole line would be returned.
std::string_view line_value(std::string_view line) {
  std::string_view t = trim(line);
  return trim(t.substr(t.find('=') + 1));
}

// Empty items are skipped, so the usual closing semicolon adds nothing: "a.desktop;;b.desktop;"
// gives two items.
std::vector<std::string> split_list(std::string_view value) {
  std::vector<std::string> out;
  size_t start = 0;
  // The last item sets start to size + 1, which ends the loop; that is why the test can allow
  // start == size.
  while (start <= value.size()) {
    size_t end = value.find(';', start);
    if (end == std::string_view::npos) end = value.size();
    std::string_view item = trim(value.substr(start, end - start));
    if (!item.empty()) out.emplace_back(item);
    start = end + 1;
  }
  return out;
}

bool contains(const std::vector<std::string>& v, std::string_view s) {
  for (const std::string& x : v)
    if (x == s) return true;
  return false;
}

}  // namespace

std::string windows_open_command(const std::string& exe) { return "\"" + exe + "\" \"%1\""; }

std::string desktop_exec(const std::string& exe) {
  // The desktop entry format's reserved characters; a path without any is
  // written bare, because xdg-utils' own reader of Exec (xdg-mime, and so
  // xdg-open on desktops without a helper of their own) does not remove
  // quotes and would not find the program.
  constexpr std::string_view RESERVED = " \t\n\"'\\><~|&;$*?#()`=";
  std::string quoted;
  bool needs_quotes = exe.find_first_of(RESERVED) != std::string::npos;
  for (char c : exe) {
    // The cast matters where char is signed: bytes of UTF-8 letters would be negative there and be
    // refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      throw std::runtime_error("путь программы с управляющим символом не годится для Exec: '" + exe + "'");
    // These four are all in RESERVED, so a path that gets a backslash here also gets the
    // surrounding quotes. Keep the two sets in step, since the escape has meaning only inside
    // quotes.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // A single % would start a field code such as %f: /opt/50%/v becomes /opt/50%%/v. It needs no
    // quotes, so it is not in RESERVED.
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return (needs_quotes ? "\"" + quoted + "\"" : quoted) + " %f";
}

// Exec is escaped at two levels, first for the command line and then for the file's string values.
// For /opt/a$b, desktop_exec gives "/opt/a\$b" %f and entry_string doubles the backslash, so the
// file holds "/opt/a\\$b" %f. An unusable path throws here, before the caller has any text to
// write.
std::string desktop_entry_text(const AssocEntry& entry) {
  std::string mime;
  for (std::string_view m : XDG_MIME_TYPES) mime += std::string(m) + ";";
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         entry_string(entry.app_name) +
         "\n"
         "Comment=" +
         entry_string(entry.description) +
         "\n"
         "Exec=" +
         entry_string(desktop_exec(entry.exe)) +
         "\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "MimeType=" +
         mime + "\n";
}

std::string mime_package_text(const std::string& description) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  for (size_t i = 0; i < EXTS.size(); ++i) {
    // The entries of EXTS are already in lower case, so only the second copy is converted: .ski
    // gives the globs *.ski and *.SKI.
    std::string lower(EXTS[i]), upper(EXTS[i]);
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    out += "  <mime-type type=\"" + std::string(XDG_MIME_TYPES[i]) + "\">\n";
    out += "    <comment>" + xml_escaped(description) + " " + xml_escaped(lower) + "</comment>\n";
    out += "    <glob pattern=\"*" + lower + "\" weight=\"60\"/>\n";
    out += "    <glob pattern=\"*" + upper + "\" weight=\"60\" case-sensitive=\"true\"/>\n";
    out += "  </mime-type>\n";
  }
  out += "</mime-info>\n";
  return out;
}

// The first line with the key decides, even when its list is empty; later lines for the same type
// are not consulted.
std::string mimeapps_default(std::string_view text, std::string_view mime_type) {
  Lines l = split_lines(text);
  bool in_defaults = false;
  for (const std::string& line : l.lines) {
    if (is_header(line)) {
      in_defaults = is_defaults_header(line);
      continue;
    }
    if (in_defaults && line_key(line) == mime_type) {
      std::vector<std::string> items = split_list(line_value(line));
      return items.empty() ? std::string() : items.front();
    }
  }
  return "";
}

std::string mimeapps_set_defaults(std::string_view text, const std::vector<std::string>& types,
                                  std::string_view desktop) {
  Lines l = split_lines(text);
  const size_t n = l.lines.size();
  // done[i] tells that type i already has its line; dropped[k] marks input line k for removal.
  // Lines are only marked during the scan, so the indexes stored below stay valid.
  std::vector<bool> done(types.size(), false), dropped(n, false);
  // n means "not found" for both. Existing keys are replaced in every [Default Applications]
  // section, but new lines go into the first one only.
  size_t first_section = n, section_end = n;  // the first [Default Applications] and where it ends
  bool in_defaults = false;
  for (size_t k = 0; k < n; ++k) {
    std::string& line = l.lines[k];
    if (is_header(line)) {
      if (in_defaults && section_end == n) section_end = k;
      in_defaults = is_defaults_header(line);
      if (in_defaults && first_section == n) first_section = k;
      continue;
    }
    if (!in_defaults) continue;
    std::string_view key = line_key(line);
    for (size_t i = 0; i < types.size(); ++i) {
      if (key != types[i]) continue;
      if (done[i]) {
        dropped[k] = true;  // a later duplicate would contradict the first
      } else {
        line = types[i] + "=" + std::string(desktop) + ";";
        done[i] = true;
      }
      // key is a view into the line that may just have been overwritten, so it must not be
      // compared again after this point.
      break;
    }
  }
  std::vector<std::string> added;
  for (size_t i = 0; i < types.size(); ++i)
    if (!done[i]) added.push_back(types[i] + "=" + std::string(desktop) + ";");

  Lines out;
  out.ends_open = l.ends_open;
  size_t insert_at = n;
  if (!added.empty() && first_section < n) {
    // New lines go before the blank lines that part the section from the next header. With the
    // header at 0, an entry at 1, a blank at 2 and the next header at 3, section_end is 3 and
    // insert_at becomes 2.
    insert_at = section_end;
    while (insert_at > first_section + 1 && trim(l.lines[insert_at - 1]).empty()) --insert_at;
  }
  // The extra pass with k == n lets lines be inserted after the last one, when the section runs to
  // the end of the file.
  for (size_t k = 0; k <= n; ++k) {
    if (k == insert_at && first_section < n) {
      for (std::string& a : added) out.lines.push_back(std::move(a));
      if (k == n) out.ends_open = false;
    }
    if (k < n && !dropped[k]) out.lines.push_back(std::move(l.lines[k]));
  }
  // Without a section, one is appended at the end. If the old last line had no line feed,
  // join_lines adds it, because that line is no longer the last.
  if (!added.empty() && first_section == n) {
    out.lines.emplace_back(DEFAULTS_SECTION);
    for (std::string& a : added) out.lines.push_back(std::move(a));
    out.ends_open = false;
  }
  return join_lines(out);
}

std::string mimeapps_remove_defaults(std::string_view text, const std::vector<std::string>& types,
                                     std::string_view desktop) {
  Lines l = split_lines(text);
  const size_t n = l.lines.size();
  std::vector<bool> dropped(n, false);
  bool in_defaults = false, changed = false;
  for (size_t k = 0; k < n; ++k) {
    std::string& line = l.lines[k];
    if (is_header(line)) {
      in_defaults = is_defaults_header(line);
      continue;
    }
    if (!in_defaults) continue;
    std::string key(line_key(line));
    if (key.empty() || !contains(types, key)) continue;
    std::vector<std::string> items = split_list(line_value(line));
    // A line that does not name our entry is left exactly as it was, including its spacing.
    if (!contains(items, desktop)) continue;
    std::string rest;
    // The order of the other entries is kept, so the next one in the list becomes the default:
    // "tessaro.desktop;b.desktop;" leaves "b.desktop;".
    for (const std::string& item : items)
      if (item != desktop) rest += item + ";";
    changed = true;
    if (rest.empty())
      dropped[k] = true;
    else
      line = key + "=" + rest;
  }
  // The unchanged text lets the caller see by comparison that nothing has to be written, and
  // leaves alone a header that was empty before.
  if (!changed) return std::string(text);
  // A defaults header left with nothing under it goes too.
  for (size_t k = 0; k < n; ++k) {
    if (!is_defaults_header(l.lines[k])) continue;
    bool empty = true;
    // Blank and dropped lines do not count as content, but a comment does, so a section that holds
    // only a comment keeps its header.
    for (size_t j = k + 1; j < n && !is_header(l.lines[j]); ++j)
      if (!dropped[j] && !trim(l.lines[j]).empty()) empty = false;
    if (empty) dropped[k] = true;
  }
  Lines out;
  out.ends_open = l.ends_open;
  for (size_t k = 0; k < n; ++k)
    if (!dropped[k]) out.lines.push_back(std::move(l.lines[k]));
  if (out.lines.empty()) out.ends_open = false;
  return join_lines(out);
}

}  // namespace tessaro

/*
 * Keeps the association in the registry below HKEY_CURRENT_USER\Software\Classes, so it concerns
 * the current user only. A write first fills the ProgID key with its description, icon and open
 * command, then points each extension at it; removal clears the extensions first and deletes the
 * ProgID tree last. Either way an extension is not left naming a ProgID that is still incomplete
 * or already gone. Key closes its handles on every path, including exceptions. The shell learns of
 * a change only through assoc_notify, which callers run afterwards.
 */
#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

#include <stdexcept>
#include <system_error>

#include "platform/assoc.h"
#include "platform/fs.h"
#include "platform/replace_file.h"

namespace tessaro {

namespace {

constexpr const wchar_t* CLASSES = L"Software\\Classes";
constexpr LONG SHCNE_ASSOC_CHANGED = 0x08000000;  // 134217728
constexpr UINT SHCNF_ID_LIST = 0;

std::wstring wide(std::string_view utf8) { return fs_path(std::string(utf8)).wstring(); }

// Gives a path relative to HKEY_CURRENT_USER: ".ski" becomes Software\Classes\.ski.
std::wstring classes_path(std::string_view sub) { return std::wstring(CLASSES) + L"\\" + wide(sub); }

// Registry functions return their error code directly instead of setting the thread's last error,
// so rc has to be passed in.
[[noreturn]] void fail(LONG rc, const std::wstring& key) {
  throw std::runtime_error(os_error_text(std::error_code(int(rc), std::system_category()),
                                         "HKEY_CURRENT_USER\\" + path_utf8(std::filesystem::path(key))));
}

// Owns one registry handle. Copying is disabled because two owners would close the same handle
// twice; out() is meant for one open call per object, since a second would overwrite a handle that
// is still open.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (h_) RegCloseKey(h_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* out() { return &h_; }
  HKEY get() const { return h_; }

 private:
  HKEY h_ = nullptr;
};

// Creates (or opens) HKCU\<path> and sets one value; nullptr names the
// key's (Default).
void set_value(const std::wstring& path, const wchar_t* name, DWORD type, const std::wstring& data) {
  Key key;
  // Creates missing parent keys too, so callers need not make shell before shell\open.
  LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_SET_VALUE, nullptr, key.out(), nullptr);
  if (rc != ERROR_SUCCESS) fail(rc, path);
  const BYTE* bytes = type == REG_NONE ? nullptr : reinterpret_cast<const BYTE*>(data.c_str());
  // The size is in bytes and includes the closing null: the 13 characters of Tessaro.Model give
  // (13 + 1) * 2 = 28. REG_NONE stores a name without data.
  DWORD size = type == REG_NONE ? 0 : DWORD((data.size() + 1) * sizeof(wchar_t));
  rc = RegSetValueExW(key.get(), name, 0, type, bytes, size);
  if (rc != ERROR_SUCCESS) fail(rc, path);
}

void set_default(std::string_view sub, std::string_view text) {
  set_value(classes_path(sub), nullptr, REG_SZ, wide(text));
}

// True when the (Default) value of an open key is the text `expected`.
bool default_is(HKEY key, std::string_view expected) {
  wchar_t buf[256];
  DWORD size = sizeof buf;
  // RegGetValueW makes sure the text ends with a null, so buf can be read as a string. A value too
  // long for the buffer returns an error and so counts as a different text.
  LONG rc = RegGetValueW(key, nullptr, nullptr, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr,
                         buf, &size);
  return rc == ERROR_SUCCESS && std::wstring(buf) == wide(expected);
}

// The registry deletes only keys without subkeys: the subkeys go first,
// depth first. Any error ends the level it happens on, silently.
void delete_tree(HKEY root, const std::wstring& path) {
  {
    // The inner block closes this handle before the key is deleted; Windows keeps a deleted key
    // until its last handle is closed.
    Key key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS, key.out()) != ERROR_SUCCESS) return;
    for (;;) {
      wchar_t name[256];
      DWORD len = 256;
      // The index stays 0 because each deleted child moves the next one into its place. The loop
      // ends when no child is left.
      if (RegEnumKeyExW(key.get(), 0, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      std::wstring child = path + L"\\" + name;
      delete_tree(root, child);
      // A child that would not go would be enumerated again for ever.
      Key check;
      if (RegOpenKeyExW(root, child.c_str(), 0, KEY_READ, check.out()) == ERROR_SUCCESS) return;
    }
  }
  RegDeleteKeyW(root, path.c_str());
}

}  // namespace

void assoc_write(const AssocEntry& entry) {
  const std::string progid(PROGID);
  set_default(progid, entry.description);
  // The quotes keep a path with blanks in one piece, and 0 picks the first icon in the program.
  if (entry.icon) set_default(progid + "\\DefaultIcon", "\"" + entry.exe + "\",0");
  set_default(progid + "\\shell\\open", entry.open_verb);
  set_default(progid + "\\shell\\open\\command", windows_open_command(entry.exe));
  for (std::string_view ext : EXTS) {
    set_default(ext, PROGID);
    // The shell reads only the value names under OpenWithProgids, so the ProgID is the name and
    // there is no data.
    set_value(classes_path(std::string(ext) + "\\OpenWithProgids"), wide(PROGID).c_str(), REG_NONE, L"");
  }
}

void assoc_remove() {
  const std::wstring progid = wide(PROGID);
  for (std::string_view ext : EXTS) {
    Key key;
    std::wstring path = classes_path(ext);
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, key.out()) == ERROR_SUCCESS) {
      // The default is deleted only while it still names us; if another program has taken the
      // extension over, its value stays.
      if (default_is(key.get(), PROGID)) RegDeleteValueW(key.get(), nullptr);
      RegDeleteValueW(key.get(), progid.c_str());
    }
    Key open_with;
    std::wstring sub = path + L"\\OpenWithProgids";
    // Only the value with our name goes, so other programs stay in the "Open with" list. A missing
    // key or value is no error.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, sub.c_str(), 0, KEY_ALL_ACCESS, open_with.out()) == ERROR_SUCCESS)
      RegDeleteValueW(open_with.get(), progid.c_str());
  }
  delete_tree(HKEY_CURRENT_USER, classes_path(PROGID));
}

bool assoc_is_default() {
  for (std::string_view ext : EXTS) {
    Key key;
    // A missing extension key means no association for this user, so the answer is false; one
    // failing extension is enough.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, classes_path(ext).c_str(), 0, KEY_READ, key.out()) != ERROR_SUCCESS)
      return false;
    if (!default_is(key.get(), PROGID)) return false;
  }
  return true;
}

// The event concerns associations as a whole, so both item arguments are null.
void assoc_notify() { SHChangeNotify(SHCNE_ASSOC_CHANGED, SHCNF_ID_LIST, nullptr, nullptr); }

std::string assoc_open_command(const std::string& exe) { return windows_open_command(exe); }

}  // namespace tessaro
#endif

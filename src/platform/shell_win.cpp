// clang-format off
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
// clang-format on

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "platform/fs.h"
#include "platform/shell.h"

namespace tessaro {

namespace {

// The shell's identifiers, spelled out so that no import library has to
// provide them.
const CLSID CLSID_FILE_OPEN_DIALOG = {
    0xDC1C5A9C, 0xE88A, 0x4dde, {0xA5, 0xA1, 0x60, 0xF8, 0x2A, 0x20, 0xAE, 0xF7}};
const IID IID_FILE_OPEN_DIALOG = {
    0xd57c7288, 0xd4ad, 0x4768, {0xbe, 0x02, 0x9d, 0x96, 0x95, 0x32, 0xd9, 0x60}};
const IID IID_SHELL_ITEM = {0x43826d1e, 0xe718, 0x42ee, {0xbc, 0x55, 0xa1, 0xe2, 0x61, 0xc3, 0x7b, 0xfe}};
constexpr UINT FOLDER_TREE_FLAGS = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;  // 65

// A failure of the COM machinery itself (as opposed to a cancelled or
// failed dialog), which sends pick_folder to the folder-tree dialog.
struct ShellError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string utf8(const wchar_t* w) { return path_utf8(std::filesystem::path(std::wstring(w))); }
std::wstring wide(const std::string& s) { return fs_path(s).wstring(); }

// Text for a Windows error code, without its closing stop and line break. FormatMessageW allocates
// `buf` itself, hence the cast of its address and the LocalFree once the text is copied. A code
// the system has no message for gives "unknown error".
std::string win_message(DWORD code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string msg = n && buf ? utf8(buf) : std::string("unknown error");
  if (buf) LocalFree(buf);
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r' || msg.back() == ' ' || msg.back() == '.'))
    msg.pop_back();
  return msg;
}

std::string hresult_text(const char* call, HRESULT hr) {
  char code[16];
  // HRESULTs are usually written as eight hex digits: E_FAIL prints as 0x80004005. With the
  // terminator that takes 11 of the 16 characters.
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  return std::string("OSError: [WinError ") + code + "] " + win_message(DWORD(hr)) + " (" + call + ")";
}

void print_line(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  // Flushed so that the line appears at once even when standard output is a pipe or a file.
  std::fflush(stdout);
}

// Balanced per-call COM initialisation: uninitialise only what this call
// initialised (S_OK or S_FALSE); a thread already in another apartment mode
// keeps it.
class ComScope {
 public:
  ComScope() {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE means COM was already initialised on this thread in the same mode; that call still
    // counts and needs its own CoUninitialize. A failed call adds no count and must not be
    // balanced.
    owned_ = hr == S_OK || hr == S_FALSE;
  }
  ~ComScope() {
    if (owned_) CoUninitialize();
  }
  // A copy would uninitialise a second time.
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool owned_ = false;
};

// Holds one COM reference and releases it at the end of the scope, also when a ShellError passes
// through. `p` is public so that its address can serve as an out parameter.
template <class T>
struct Released {
  T* p = nullptr;
  ~Released() {
    if (p) p->Release();
  }
};

std::string modern_dialog(const std::string& start, HWND owner) {
  // Declared before the COM pointers so that it is destroyed after them: each Release has to run
  // before CoUninitialize.
  ComScope com;
  Released<IFileOpenDialog> dialog;
  HRESULT hr = CoCreateInstance(CLSID_FILE_OPEN_DIALOG, nullptr, CLSCTX_INPROC_SERVER, IID_FILE_OPEN_DIALOG,
                                reinterpret_cast<void**>(&dialog.p));
  if (FAILED(hr) || !dialog.p) return "";
  FILEOPENDIALOGOPTIONS options = 0;
  // The defaults are read first so that SetOptions adds to them instead of clearing them.
  hr = dialog.p->GetOptions(&options);
  if (FAILED(hr)) throw ShellError(hresult_text("IFileOpenDialog::GetOptions", hr));
  // FOS_FORCEFILESYSTEM keeps out virtual items, which have no file system path to return.
  hr = dialog.p->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM);
  if (FAILED(hr)) throw ShellError(hresult_text("IFileOpenDialog::SetOptions", hr));
  std::error_code ec;
  if (!start.empty() && std::filesystem::is_directory(fs_path(start), ec)) {
    // The shell call needs a full path. When this step fails the dialog still opens, just without
    // the requested start folder.
    std::wstring abs = std::filesystem::absolute(fs_path(start), ec).wstring();
    Released<IShellItem> folder;
    if (!ec &&
        SUCCEEDED(SHCreateItemFromParsingName(abs.c_str(), nullptr, IID_SHELL_ITEM,
                                              reinterpret_cast<void**>(&folder.p))) &&
        folder.p)
      dialog.p->SetFolder(folder.p);
  }
  // Cancelling comes back as a failure code, so it yields "" rather than a ShellError.
  if (dialog.p->Show(owner) != S_OK) return "";
  Released<IShellItem> result;
  if (FAILED(dialog.p->GetResult(&result.p)) || !result.p) return "";
  PWSTR name = nullptr;
  if (FAILED(result.p->GetDisplayName(SIGDN_FILESYSPATH, &name)) || !name) return "";
  std::string out = utf8(name);
  // The name belongs to the COM task allocator and is freed only after utf8() has copied it.
  CoTaskMemFree(name);
  return out;
}

std::string folder_tree_dialog(const std::string& title) {
  ComScope com;  // the new dialog style needs COM on this thread
  std::wstring wtitle = wide(title);
  BROWSEINFOW info{};
  info.hwndOwner = nullptr;
  info.pidlRoot = nullptr;
  info.lpszTitle = wtitle.c_str();
  info.ulFlags = FOLDER_TREE_FLAGS;
  PIDLIST_ABSOLUTE items = SHBrowseForFolderW(&info);
  if (!items) return "";
  // SHGetPathFromIDListW is given no length and relies on the buffer holding MAX_PATH characters.
  wchar_t buf[MAX_PATH] = {};  // 260 wide characters
  BOOL ok = SHGetPathFromIDListW(items, buf);
  CoTaskMemFree(items);
  if (!ok) return "";
  return utf8(buf);
}

std::wstring windows_folder() {
  if (auto w = get_env("WINDIR"); w && !w->empty()) return wide(*w);
  wchar_t buf[MAX_PATH] = {};
  UINT n = GetWindowsDirectoryW(buf, MAX_PATH);
  // If the buffer is too small the call returns the size it needs, so a result of MAX_PATH or more
  // means that no path was written.
  return n > 0 && n < MAX_PATH ? std::wstring(buf, n) : std::wstring(L"C:\\Windows");
}

}  // namespace

// The folder tree is tried only when the first dialog throws. An empty result from the first is
// passed on as the answer, so cancelling does not bring up a second dialog.
std::string shell_pick_folder(const std::string& title, const std::string& start, uintptr_t owner) {
  try {
    return modern_dialog(start, reinterpret_cast<HWND>(owner));
  } catch (const std::exception& e) {
    print_line(std::string("TESSARO: диалог папки (COM) не открылся: ") + e.what() + " — пробую запасной");
  }
  try {
    return folder_tree_dialog(title);
  } catch (const std::exception& e) {
    print_line(std::string("TESSARO: запасной диалог папки тоже не открылся: ") + e.what());
  }
  return "";
}

std::string shell_reveal(const std::string& path, bool is_dir) {
  std::wstring program = windows_folder() + L"\\explorer.exe";
  std::vector<std::string> args = explorer_args(path, is_dir);
  // The first word of a command line is by convention the program's name; the file to run is
  // passed separately with its full path.
  args.insert(args.begin(), "explorer");
  // For the file C:\a b.txt the line reads explorer /select, "C:\a b.txt".
  std::wstring line = wide(windows_command_line(args));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, so it gets the string's own writable buffer.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    DWORD e = GetLastError();
    return "OSError: [WinError " + std::to_string(e) + "] " + win_message(e);
  }
  // Closing these handles does not end explorer; it only gives up this process's references to it.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return "";
}

std::string shell_open_url(const std::string& url) {
  std::wstring w = wide(url);
  HINSTANCE rc = ShellExecuteW(nullptr, L"open", w.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // The returned HINSTANCE is really a number, and ShellExecuteW signals success with values above
  // 32.
  if (reinterpret_cast<INT_PTR>(rc) > 32) return "";
  DWORD e = GetLastError();
  return "OSError: [WinError " + std::to_string(e) + "] " + win_message(e);
}

}  // namespace tessaro

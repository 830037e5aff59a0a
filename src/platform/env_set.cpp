/*
 * Changes or removes environment variables on both platforms, and builds on that a scope guard
 * that puts the earlier state back.
 */
#include "platform/env_set.h"

#include <cstdlib>

#include "platform/fs.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tessaro {

bool set_env(const char* name, const std::optional<std::string>& value) {
  if (!name || !*name) return false;
  for (const char* p = name; *p; ++p)
    if (*p == '=') return false;
#ifdef _WIN32
  std::wstring wname = fs_path(name).wstring();
  // Removing a variable that does not exist counts as success, as unsetenv does.
  if (!value)
    return SetEnvironmentVariableW(wname.c_str(), nullptr) != 0 || GetLastError() == ERROR_ENVVAR_NOT_FOUND;
  std::wstring wvalue = fs_path(*value).wstring();
  return SetEnvironmentVariableW(wname.c_str(), wvalue.c_str()) != 0;
#else
  if (!value) return unsetenv(name) == 0;
  return setenv(name, value->c_str(), 1) == 0;
#endif
}

// The old value is read in the initialiser list, before the body overwrites it. Guards on the same
// name must end in reverse order.
ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value)
    : name_(name), old_(get_env(name)) {
  set_env(name, value);
}

ScopedEnv::~ScopedEnv() { set_env(name_.c_str(), old_); }

}  // namespace tessaro

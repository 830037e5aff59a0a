// Changing the process environment, for the program's own children and for
// tests that point APPDATA, WINDIR or HOME somewhere else. Values are UTF-8.
//
// On Windows the change goes to the process environment block, which is what
// get_env reads (the C runtime's copy of the environment is not updated).
#pragma once

#include <optional>
#include <string>

namespace tessaro {

// Sets `name` to `value`, or removes it for nullopt. Returns false when the
// platform refuses (for example a name with '=').
bool set_env(const char* name, const std::optional<std::string>& value);

// Sets a variable for the lifetime of the object and restores its earlier
// value (or its absence) afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace tessaro

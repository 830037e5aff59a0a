// The Windows file association for real (under wine in the test command):
// the registry entries link() writes, read back through the registry API,
// and unlink() taking out only the viewer's entries.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>

#include "platform/fs.h"
#include "ui/associations.h"

namespace tessaro {
namespace {

const std::wstring CLASSES = L"Software\\Classes\\";

bool key_exists(const std::wstring& sub) {
  HKEY k;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, (CLASSES + sub).c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
    return false;
  RegCloseKey(k);
  return true;
}

// A text value under HKCU\Software\Classes\<sub>; nullopt when missing.
std::optional<std::string> text(const std::wstring& sub, const wchar_t* name = nullptr) {
  wchar_t buf[1024];
  DWORD size = sizeof buf;
  if (RegGetValueW(HKEY_CURRENT_USER, (CLASSES + sub).c_str(), name, RRF_RT_REG_SZ, nullptr, buf, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  return path_utf8(std::filesystem::path(std::wstring(buf)));
}

// Type and size of a value; nullopt when missing.
std::optional<std::pair<DWORD, DWORD>> kind(const std::wstring& sub, const wchar_t* name) {
  DWORD type = 0, size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, (CLASSES + sub).c_str(), name, RRF_RT_ANY, &type, nullptr, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  return std::pair{type, size};
}

void set_text(const std::wstring& sub, const wchar_t* name, const std::wstring& data) {
  HKEY k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (CLASSES + sub).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            &k, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                 DWORD((data.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(k);
}

class RegistryAssociation : public ::testing::Test {
 protected:
  void SetUp() override { clean(); }
  void TearDown() override { clean(); }
  static void clean() {
    for (const wchar_t* k : {L"Tessaro.Model", L".ski", L".smd"}) {
      RegDeleteTreeW(HKEY_CURRENT_USER, (CLASSES + k).c_str());
      RegDeleteKeyW(HKEY_CURRENT_USER, (CLASSES + k).c_str());
    }
  }
};

TEST_F(RegistryAssociation, LinkWritesTheEntriesAndUnlinkTakesThemOut) {
  EXPECT_FALSE(is_linked());
  AssocResult r = link();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.key, "assoc.linked");
  EXPECT_TRUE(is_linked());

  EXPECT_EQ(text(L"Tessaro.Model"), "Модель Perfect World (tessaro)");
  EXPECT_EQ(text(L"Tessaro.Model\\shell\\open"), "Открыть в tessaro");
  EXPECT_EQ(text(L"Tessaro.Model\\shell\\open\\command"), "\"" + exe_path() + "\" \"%1\"");
  EXPECT_EQ(text(L"Tessaro.Model\\shell\\open\\command"), exe_command());
  // The test program is not the viewer: no icon is named.
  EXPECT_FALSE(key_exists(L"Tessaro.Model\\DefaultIcon"));
  for (const wchar_t* ext : {L".ski", L".smd"}) {
    EXPECT_EQ(text(ext), "Tessaro.Model");
    auto k = kind(std::wstring(ext) + L"\\OpenWithProgids", L"Tessaro.Model");
    ASSERT_TRUE(k.has_value());
    EXPECT_EQ(k->first, DWORD(REG_NONE));
    EXPECT_EQ(k->second, 0u);
  }

  for (int round = 0; round < 2; ++round) {
    r = unlink();
    EXPECT_TRUE(r.ok) << round;
    EXPECT_EQ(r.key, "assoc.unlinked");
    EXPECT_FALSE(is_linked());
    EXPECT_FALSE(key_exists(L"Tessaro.Model"));
    for (const wchar_t* ext : {L".ski", L".smd"}) {
      EXPECT_TRUE(key_exists(ext));  // the extension keys themselves stay
      EXPECT_FALSE(text(ext).has_value());
      EXPECT_FALSE(kind(std::wstring(ext) + L"\\OpenWithProgids", L"Tessaro.Model").has_value());
    }
  }
}

TEST_F(RegistryAssociation, TheViewerInAFolderWithBlanksIsQuotedAndNamesItsIcon) {
  const std::string exe = "C:\\Program Files\\Quillmark View\\tessaro.exe";
  ASSERT_TRUE(link_program(exe).ok);
  EXPECT_EQ(text(L"Tessaro.Model\\shell\\open\\command"),
            "\"C:\\Program Files\\Quillmark View\\tessaro.exe\" \"%1\"");
  EXPECT_EQ(text(L"Tessaro.Model\\DefaultIcon"), "\"C:\\Program Files\\Quillmark View\\tessaro.exe\",0");
  EXPECT_EQ(exe_command_for(exe), "\"C:\\Program Files\\Quillmark View\\tessaro.exe\" \"%1\"");
  // Keys below the ProgID that are not ours go with its tree, however deep.
  set_text(L"Tessaro.Model\\shell\\edit\\command\\deeper", nullptr, L"x");
  ASSERT_TRUE(unlink().ok);
  EXPECT_FALSE(key_exists(L"Tessaro.Model"));
}

TEST_F(RegistryAssociation, AnotherProgramsExtensionKeepsItsOwner) {
  ASSERT_TRUE(link().ok);
  // Another program takes .ski over and lists itself too.
  set_text(L".ski", nullptr, L"Other.Model");
  HKEY k;
  ASSERT_EQ(
      RegOpenKeyExW(HKEY_CURRENT_USER, (CLASSES + L".ski\\OpenWithProgids").c_str(), 0, KEY_SET_VALUE, &k),
      ERROR_SUCCESS);
  RegSetValueExW(k, L"Other.Model", 0, REG_NONE, nullptr, 0);
  RegCloseKey(k);
  EXPECT_FALSE(is_linked());  // .ski is no longer ours

  ASSERT_TRUE(unlink().ok);
  EXPECT_EQ(text(L".ski"), "Other.Model");
  EXPECT_TRUE(kind(L".ski\\OpenWithProgids", L"Other.Model").has_value());
  EXPECT_FALSE(kind(L".ski\\OpenWithProgids", L"Tessaro.Model").has_value());
  EXPECT_FALSE(text(L".smd").has_value());
  EXPECT_FALSE(key_exists(L"Tessaro.Model"));
}

}  // namespace
}  // namespace tessaro

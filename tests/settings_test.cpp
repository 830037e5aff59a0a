/*
 * Checks how settings are found, read, written and judged, using real files under a temporary
 * folder. The fixture redirects APPDATA before each test body, so the plain save and load calls
 * resolve to a private settings.json, and ends the redirection before deleting the folder. Reading
 * is checked by writing raw bytes and comparing the loaded value with defaults. Writing is checked
 * by its returned text, where empty means success, and by what is then on disk.
 */
#include "settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/env_set.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "support/writer.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;

// Each test gets its own profile folder and points APPDATA at it.
class SettingsStore : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test's name is part of the path, so two tests do not share a folder even when run at the
    // same time. Removing it first clears what an aborted run left behind.
    root_ = fs::path(::testing::TempDir()) / (std::string("tessaro_settings_") + info->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    // The non-ASCII folder name sends every default path through the UTF-8 conversions. The folder
    // itself is not created here; FileLayoutOnWrite depends on it being absent.
    appdata_.emplace("APPDATA", path_utf8(root_ / "Профиль"));
  }
  void TearDown() override {
    appdata_.reset();
    std::error_code ec;
    // ReadOnlyFileIsNotReplaced takes write permission away, and a read-only file can block
    // deletion on some systems. Most tests leave this file ordinary or absent, so the error code
    // overload is used to keep a missing file from throwing.
    fs::permissions(root_ / "Профиль" / "tessaro" / "settings.json", fs::perms::owner_all, ec);
    fs::remove_all(root_, ec);
  }
  std::string file() const { return path_utf8(root_ / "Профиль" / "tessaro" / "settings.json"); }
  std::string folder(const std::string& name) const {
    fs::create_directories(root_ / fs_path(name));
    return path_utf8(root_ / fs_path(name));
  }

  fs::path root_;
  std::optional<ScopedEnv> appdata_;
};

TEST_F(SettingsStore, ConfigPathFromAppdataElseHome) {
  EXPECT_EQ(config_path(), file());
  // An empty APPDATA and an unset one must behave alike: both fall back to the home folder. The
  // inner override lasts for one pass and hides the fixture's value.
  for (std::optional<std::string> v : {std::optional<std::string>(""), std::optional<std::string>()}) {
    ScopedEnv unset("APPDATA", v);
    EXPECT_EQ(fs_path(config_path()), fs_path(home_dir()) / "tessaro" / "settings.json");
  }
}

TEST_F(SettingsStore, DefaultsWithoutDeveloperFolders) {
  Settings d = Settings::defaults();
  EXPECT_EQ(d.models_root, "");
  EXPECT_EQ(d.gfx_root, "");
  EXPECT_EQ(d.lang, "ru");
  EXPECT_TRUE(d.single_window);
  EXPECT_EQ(Settings::load(), d);  // no file at all
}

TEST_F(SettingsStore, ReadingRules) {
  struct Case {
    const char* name;
    std::string text;
    Settings expect;
  };
  const Settings d = Settings::defaults();
  // Starts from a copy of the defaults, so an expectation names just the fields that the file is
  // meant to change.
  auto with = [&](auto edit) {
    Settings s = d;
    edit(s);
    return s;
  };
  // A text that fails to parse gives the defaults as a whole: in "not json" and "invalid utf-8"
  // the good "en" is lost too. In a parsed object, unknown keys are skipped, and a wrong type or
  // unlisted language leaves the default. The 100000 nested brackets must end in defaults as well,
  // not in an exhausted stack.
  const Case cases[] = {
      {"not json", "{\"lang\": \"en\",", d},
      {"array", "[\"en\", false]", d},
      {"string", "\"en\"", d},
      {"empty file", "", d},
      {"all four",
       R"({"models_root": "M:\\models", "gfx_root": "/g/gfx", "lang": "en", "single_window": false})",
       with([](Settings& s) {
         // The raw literal holds two backslashes, which JSON decodes to one, matching the single
         // one this ordinary literal yields.
         s.models_root = "M:\\models";
         s.gfx_root = "/g/gfx";
         s.lang = "en";
         s.single_window = false;
       })},
      {"any order, unknown keys", R"({"zzz": 1, "single_window": false, "lang": "en", "extra": {"a": []}})",
       with([](Settings& s) {
         s.single_window = false;
         s.lang = "en";
       })},
      {"wrong types ignored", R"({"gfx_root": 5, "models_root": null, "lang": ["en"], "single_window": 0})",
       d},
      {"unknown language", R"({"lang": "de"})", d},
      {"language case matters", R"({"lang": "EN"})", d},
      {"empty string taken", R"({"models_root": "", "gfx_root": ""})", d},
      {"cyrillic", "{\"models_root\": \"D:\\\\Игры\\\\models\", \"lang\": \"en\"}", with([](Settings& s) {
         s.models_root = "D:\\Игры\\models";
         s.lang = "en";
       })},
      {"escaped unicode", R"({"gfx_root": "\u0438\u0433\u0440\u044b"})",
       with([](Settings& s) { s.gfx_root = "игры"; })},
      {"byte order mark", "\xEF\xBB\xBF{\"lang\": \"en\"}", with([](Settings& s) { s.lang = "en"; })},
      {"invalid utf-8", "{\"lang\": \"en\", \"models_root\": \"\xFF\xFE\"}", d},
      {"deep nesting", std::string(100000, '[') + std::string(100000, ']'), d},
  };
  for (const Case& c : cases) {
    testing::write_file(file(), c.text);
    EXPECT_EQ(Settings::load(), c.expect) << c.name;
  }
}

TEST_F(SettingsStore, FileLayoutOnWrite) {
  Settings s;
  s.models_root = "D:\\Игры\\PW\\models";
  s.gfx_root = "/home/u/客户端/gfx";
  s.lang = "en";
  s.single_window = false;
  const std::string expect =
      "{\n"
      "  \"models_root\": \"D:\\\\Игры\\\\PW\\\\models\",\n"
      "  \"gfx_root\": \"/home/u/客户端/gfx\",\n"
      "  \"lang\": \"en\",\n"
      "  \"single_window\": false\n"
      "}";
  // The profile folder does not exist yet: save creates it.
  ASSERT_FALSE(fs::exists(fs_path(file()).parent_path()));
  EXPECT_EQ(s.save(), "");
  EXPECT_EQ(read_file(file()), expect);
  EXPECT_EQ(Settings::load(), s);
  // Saving again replaces the file and leaves no temporary file behind.
  s.lang = "ru";
  EXPECT_EQ(s.save(), "");
  EXPECT_EQ(Settings::load(), s);
  int entries = 0;
  // Adds one per regular file, so a total of 1 leaves room for settings.json alone.
  for (const auto& e : fs::directory_iterator(fs_path(file()).parent_path())) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1);
}

TEST_F(SettingsStore, ReadOnlyFileIsNotReplaced) {
  if (shell_is_windows()) GTEST_SKIP() << "relies on POSIX permission bits";
  Settings old;
  old.lang = "en";
  ASSERT_EQ(old.save(), "");
  const std::string before = read_file(file());
  // On POSIX, renaming over a file needs write permission on its folder, not on the file. A save
  // that replaces by rename would therefore succeed here unless it respects the file's own mode.
  fs::permissions(file(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  Settings s;
  s.models_root = "changed";
  std::string err = s.save();
  EXPECT_NE(err.find("PermissionError"), std::string::npos) << err;
  EXPECT_NE(err.find(file()), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), std::string::npos);
  EXPECT_EQ(read_file(file()), before);
}

TEST_F(SettingsStore, SaveFailuresReturnTextAndKeepOldFile) {
  // The settings folder's place is taken by a plain file.
  testing::write_file(path_utf8(root_ / "Профиль" / "tessaro"), "not a folder");
  Settings s;
  std::string err = s.save();
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(read_file(path_utf8(root_ / "Профиль" / "tessaro")), "not a folder");

  // The settings file's place is taken by a folder.
  const std::string as_dir = folder("other/settings.json");
  err = s.save_to(as_dir);
  EXPECT_NE(err.find("IsADirectoryError"), std::string::npos) << err;
  EXPECT_TRUE(fs::is_directory(fs_path(as_dir)));
}

TEST_F(SettingsStore, ASaveClearsTheTemporariesOfSavesThatWereCutShort) {
  Settings s;
  ASSERT_EQ(s.save(), "");
  const std::string dir = path_utf8(fs_path(file()).parent_path());
  // 999999999 is above every system's process id limit: that save's
  // process is gone. Our own id stands for a save still running.
  const std::string stale = dir + "/settings.json.999999999.tmp";
  // The save below runs in this same process and this file must survive it, so that save must not
  // use up this name for its own temporary.
  const std::string running = dir + "/settings.json." + std::to_string(process_id()) + ".tmp";
  // Apart from the running save, each name misses the pattern in one way: an id that is not all
  // digits, no id or .tmp ending, another base name, an empty id.
  const std::vector<std::string> kept = {running, dir + "/settings.json.12ab.tmp", dir + "/settings.json.bak",
                                         dir + "/other.json.999999999.tmp", dir + "/settings.json..tmp"};
  testing::write_file(stale, "{");
  for (const std::string& k : kept) testing::write_file(k, "{");
  ASSERT_EQ(s.save(), "");
  EXPECT_FALSE(fs::exists(fs_path(stale)));
  for (const std::string& k : kept) EXPECT_TRUE(fs::exists(fs_path(k))) << k;
  // Confirms the assumption about the two ids on which the cleanup checks rest.
  EXPECT_FALSE(process_alive(999999999));
  EXPECT_TRUE(process_alive(process_id()));
}

// What load() would not read back is not written: a file over 1 MiB would
// be ignored on the next start.
TEST_F(SettingsStore, SettingsTooLargeToLoadAreNotSaved) {
  Settings s;
  s.lang = "en";
  ASSERT_EQ(s.save(), "");
  const std::string before = read_file(file());
  Settings big = s;
  // The path alone is 1048576 bytes, exactly the limit, so the keys and braces around it push the
  // file over.
  big.models_root = std::string(1 << 20, 'x');
  const std::string err = big.save();
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(err.rfind("ValueError: the settings would take ", 0), 0u) << err;
  EXPECT_NE(err.find(" bytes, more than the 1048576 that are read back"), std::string::npos) << err;
  EXPECT_EQ(read_file(file()), before);
  EXPECT_EQ(Settings::load().lang, "en");
  // Leaves 1048376 bytes of path. With an empty gfx_root the rest of the layout takes about 80
  // bytes, so the file fits and must load back whole.
  big.models_root.resize((1 << 20) - 200);
  EXPECT_EQ(big.save(), "");
  EXPECT_EQ(Settings::load().models_root, big.models_root);
}

TEST_F(SettingsStore, SymlinkedFileKeepsItsLink) {
  const std::string real = path_utf8(root_ / "dotfiles" / "tessaro.json");
  testing::write_file(real, "{}");
  // The link needs an existing parent, and the fixture has not made one.
  fs::create_directories(fs_path(file()).parent_path());
  std::error_code ec;
  fs::create_symlink(fs_path(real), fs_path(file()), ec);
  if (ec) GTEST_SKIP() << "no symbolic links here";
  Settings s;
  s.lang = "en";
  EXPECT_EQ(s.save(), "");
  // Renaming a temporary onto the link itself would turn it into a plain file and leave "{}" in
  // the target. Both the link and the target's new content are therefore checked.
  EXPECT_TRUE(fs::is_symlink(fs_path(file())));
  EXPECT_EQ(Settings::from_json(read_file(real)).lang, "en");
}

TEST_F(SettingsStore, Problems) {
  using P = std::vector<std::pair<std::string, std::string>>;
  const std::string sep(1, char(fs::path::preferred_separator));
  const std::string gfx = folder("client/GFX");
  const std::string other = folder("client/textures");
  const std::string missing = path_utf8(root_ / "nowhere");
  struct Case {
    std::string models, gfx_root;
    // Pairs of field name and message key, with models_root ahead of gfx_root when both fail.
    P expect;
  };
  // An empty path is not reported, and models_root only has to exist. gfx_root is judged by its
  // last folder once dots are resolved: textures/../GFX passes, while GFX/.. means client and is
  // refused. A missing folder gives set.not_found alone, even though "nowhere" is also the wrong
  // name.
  const Case cases[] = {
      {"", "", {}},
      {gfx, gfx, {}},
      {"", gfx + sep, {}},
      {"", gfx + sep + "." + sep, {}},
      {"", other + sep + ".." + sep + "GFX", {}},
      {"", other, {{"gfx_root", "set.expect_gfx"}}},
      {"", gfx + sep + "..", {{"gfx_root", "set.expect_gfx"}}},
      {missing, "", {{"models_root", "set.not_found"}}},
      {missing, missing, {{"models_root", "set.not_found"}, {"gfx_root", "set.not_found"}}},
      {other, other, {{"gfx_root", "set.expect_gfx"}}},
  };
  for (const Case& c : cases) {
    Settings s;
    s.models_root = c.models;
    s.gfx_root = c.gfx_root;
    EXPECT_EQ(s.problems(), c.expect) << c.models << " | " << c.gfx_root;
  }
}

}  // namespace
}  // namespace tessaro

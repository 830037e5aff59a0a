// The texts of the file association: the open commands, the desktop entry
// and the MIME package, and the edits of mimeapps.list, which must keep
// everything that is not ours byte for byte.
#include "platform/assoc.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tessaro {
namespace {

// Compares generated texts and edited mimeapps.list contents with literal strings, so no file or
// desktop setting is touched. The set, read and remove functions are run in a chain, each on the
// text the one before it produced. The order of the types matters: missing entries are added in
// this order, and the checks address the two by index.
const std::vector<std::string> TYPES = {"application/x-tessaro-ski", "application/x-tessaro-smd"};

// For the desktop entry, a space, parenthesis, quote, backtick, dollar or backslash puts the path
// in quotes, and inside them the last four get a backslash. A percent sign is doubled with or
// without quotes, because a single one starts a field code such as %f. Cyrillic letters need no
// quoting.
TEST(AssocText, OpenCommandsQuoteThePath) {
  EXPECT_EQ(windows_open_command("C:\\Program Files\\Quillmark View\\tessaro.exe"),
            "\"C:\\Program Files\\Quillmark View\\tessaro.exe\" \"%1\"");
  struct Case {
    const char* exe;
    const char* exec;
  } cases[] = {
      {"/opt/tessaro/tessaro", "/opt/tessaro/tessaro %f"},
      {"/home/u/my models/tessaro", "\"/home/u/my models/tessaro\" %f"},
      {"/x/a\"b`c$d\\e/tessaro", "\"/x/a\\\"b\\`c\\$d\\\\e/tessaro\" %f"},
      {"/x/100%/tessaro", "/x/100%%/tessaro %f"},
      {"/x/100% sure/tessaro", "\"/x/100%% sure/tessaro\" %f"},
      {"/x/a(1)/tessaro", "\"/x/a(1)/tessaro\" %f"},
      {"/дом/модели/tessaro", "/дом/модели/tessaro %f"},
  };
  for (const Case& c : cases) EXPECT_EQ(desktop_exec(c.exe), c.exec) << c.exe;
  // A line feed would end the Exec line early, so such a path is refused with an exception instead
  // of being written.
  EXPECT_THROW(desktop_exec("/x/a\nb/tessaro"), std::runtime_error);
}

TEST(AssocText, DesktopEntryEscapesTheExecValueOnceMore) {
  AssocEntry e;
  // One backslash in the path becomes two by the quoting and four by the string escapes, which the
  // literal below spells as eight.
  e.exe = "/x/a\\b/tessaro";
  e.app_name = "Quillmark View";
  e.description = "Модель";
  std::string text = desktop_entry_text(e);
  // With start position 0, rfind tests for a prefix: the group header must be the very first thing
  // in the text.
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
  // The quoting's backslash and the path's own are both doubled by the
  // string escapes of the format.
  EXPECT_NE(text.find("\nExec=\"/x/a\\\\\\\\b/tessaro\" %f\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nMimeType=application/x-tessaro-ski;application/x-tessaro-smd;\n"),
            std::string::npos);
  EXPECT_NE(text.find("\nName=Quillmark View\n"), std::string::npos);
}

// Globs without a weight count as 50 in the shared MIME database, so 60 wins over them. The
// description has to be escaped as XML, or its angle brackets and ampersand would break the file.
TEST(AssocText, MimePackageGlobsBothCasesAboveTheDefaultWeight) {
  std::string xml = mime_package_text("Модель <tessaro> & co");
  for (const char* g : {"<glob pattern=\"*.ski\" weight=\"60\"/>",
                        "<glob pattern=\"*.SKI\" weight=\"60\" case-sensitive=\"true\"/>",
                        "<glob pattern=\"*.smd\" weight=\"60\"/>",
                        "<glob pattern=\"*.SMD\" weight=\"60\" case-sensitive=\"true\"/>",
                        "<mime-type type=\"application/x-tessaro-ski\">",
                        "<mime-type type=\"application/x-tessaro-smd\">", "Модель &lt;tessaro&gt; &amp; co"})
    EXPECT_NE(xml.find(g), std::string::npos) << g;
}

// Blanks around the equals sign and a carriage return at the line end are ignored, and of a list
// only the first program counts. The same key in another section or in a comment yields the empty
// string, as does an empty file.
TEST(AssocText, MimeappsDefaultIsTheFirstEntryOfTheDefaultsSection) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"[Default Applications]\napplication/x-tessaro-ski=tessaro.desktop;\n", "tessaro.desktop"},
      {"[Default Applications]\napplication/x-tessaro-ski = other.desktop;tessaro.desktop;\n",
       "other.desktop"},
      {"[Added Associations]\napplication/x-tessaro-ski=tessaro.desktop;\n", ""},
      {"[Default Applications]\r\napplication/x-tessaro-ski=tessaro.desktop\r\n", "tessaro.desktop"},
      {"# application/x-tessaro-ski=tessaro.desktop;\n[Default Applications]\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(mimeapps_default(c.text, TYPES[0]), c.expected) << c.text;
}

// New entries go after the last entry of the section, before the blank line that ends it. An
// existing entry is replaced in its place, so in the duplicate row smd stays ahead of ski.
// Removing does not bring back the other program's default, and a section left without entries
// loses its header too.
TEST(AssocText, MimeappsSetAndRemoveKeepWhatIsNotOurs) {
  struct Case {
    const char* name;
    const char* before;
    const char* linked;
    const char* unlinked;  // after removing from `linked`
  } cases[] = {
      {"no file", "",
       "[Default Applications]\napplication/x-tessaro-ski=tessaro.desktop;\n"
       "application/x-tessaro-smd=tessaro.desktop;\n",
       ""},
      {"other sections and keys",
       "# mine\n[Added Associations]\ntext/plain=ed.desktop;\n\n[Default Applications]\n"
       "image/png=eog.desktop;\n\n[Removed Associations]\nimage/gif=x.desktop;",
       "# mine\n[Added Associations]\ntext/plain=ed.desktop;\n\n[Default Applications]\n"
       "image/png=eog.desktop;\napplication/x-tessaro-ski=tessaro.desktop;\n"
       "application/x-tessaro-smd=tessaro.desktop;\n\n[Removed Associations]\nimage/gif=x.desktop;",
       "# mine\n[Added Associations]\ntext/plain=ed.desktop;\n\n[Default Applications]\n"
       "image/png=eog.desktop;\n\n[Removed Associations]\nimage/gif=x.desktop;"},
      {"another program's default replaced, duplicate dropped",
       "[Default "
       "Applications]\napplication/x-tessaro-smd=other.desktop;\napplication/x-tessaro-smd=old.desktop;\n",
       "[Default Applications]\napplication/x-tessaro-smd=tessaro.desktop;\n"
       "application/x-tessaro-ski=tessaro.desktop;\n",
       ""},
      {"file without a final line feed", "[Default Applications]\nimage/png=eog.desktop;",
       "[Default Applications]\nimage/png=eog.desktop;\napplication/x-tessaro-ski=tessaro.desktop;\n"
       "application/x-tessaro-smd=tessaro.desktop;\n",
       "[Default Applications]\nimage/png=eog.desktop;\n"},
  };
  for (const Case& c : cases) {
    // Each row goes through the whole cycle, and the removal works on the text just produced, not
    // on the original. So the line feed added to a file that lacked one is still there in the
    // unlinked text.
    std::string linked = mimeapps_set_defaults(c.before, TYPES, "tessaro.desktop");
    EXPECT_EQ(linked, c.linked) << c.name;
    EXPECT_EQ(mimeapps_default(linked, TYPES[0]), "tessaro.desktop") << c.name;
    EXPECT_EQ(mimeapps_default(linked, TYPES[1]), "tessaro.desktop") << c.name;
    EXPECT_EQ(mimeapps_remove_defaults(linked, TYPES, "tessaro.desktop"), c.unlinked) << c.name;
  }
}

TEST(AssocText, MimeappsRemoveLeavesOtherProgramsDefaults) {
  std::string text =
      "[Default Applications]\napplication/x-tessaro-ski=other.desktop;\n"
      "application/x-tessaro-smd=tessaro.desktop;other.desktop;\nimage/png=tessaro.desktop;\n";
  // Only our name is taken out of a list: "tessaro.desktop;other.desktop;" keeps "other.desktop;".
  // The image/png entry stays although it names our program, because its type is not among those
  // passed in.
  EXPECT_EQ(mimeapps_remove_defaults(text, TYPES, "tessaro.desktop"),
            "[Default Applications]\napplication/x-tessaro-ski=other.desktop;\n"
            "application/x-tessaro-smd=other.desktop;\nimage/png=tessaro.desktop;\n");
  // Nothing of ours: the text comes back unchanged, spacing included.
  std::string foreign = "[Default Applications]\n application/x-tessaro-ski = other.desktop ;\n\n";
  EXPECT_EQ(mimeapps_remove_defaults(foreign, TYPES, "tessaro.desktop"), foreign);
}

}  // namespace
}  // namespace tessaro

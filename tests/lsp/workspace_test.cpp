// Which macro file a page uses, what is a macro file and a page, settings and URIs.
#include "lsp/workspace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lsp/convert.h"
#include "lsp/uri.h"
#include "lsp/workspace_fixture.h"
#include "textio/paths.h"

namespace folixa::lsp {
namespace {

// Checks how a Workspace finds the macro file of a page, tells macro files from pages and follows
// its settings, and how file URIs become paths and back. The workspace tests start from the site
// the fixture writes, and some then change a file or a setting and ask again. The URI test works
// on strings alone.
TEST_F(WorkspaceTest, APageUsesTheNearestMacroFileInsideItsFolder) {
  EXPECT_EQ(macro_file("sitio/paginas/index.txt"), path("sitio/macros.txt"));
  EXPECT_EQ(macro_file("sitio/paginas/blog/uno.txt"), path("sitio/macros.txt"));
  EXPECT_EQ(macro_file("sitio/otra/p.txt"), path("sitio/otra/macros.txt"));
  // Outside every workspace folder, the page's own folder is its workspace.
  EXPECT_EQ(macro_file("fuera/p.txt"), path("fuera/macros.txt"));
  // Now no folder from paginas up to sitio has one. The search neither looks aside into otra nor
  // climbs past sitio, and gives an empty string.
  std::filesystem::remove(path("sitio/macros.txt"));
  EXPECT_EQ(macro_file("sitio/paginas/index.txt"), "");
}

TEST_F(WorkspaceTest, TheSettingNamesTheMacroFileForEveryPage) {
  // The name is taken relative to the workspace folder, sitio, not to the page's own folder.
  workspace_.set_settings(
      read_settings({{"folixa", {{"macroFile", "otra/definiciones.txt"}}}}, {}));
  EXPECT_EQ(macro_file("sitio/paginas/blog/uno.txt"), path("sitio/otra/definiciones.txt"));
  EXPECT_TRUE(workspace_.is_macro_file(path("sitio/otra/definiciones.txt"), ""));
  // With the setting in force, the name macros.txt alone no longer makes a macro file.
  EXPECT_FALSE(workspace_.is_macro_file(path("sitio/macros.txt"), ""));
  // Read from either shape; what is absent or of the wrong type is kept.
  const Settings flat = read_settings({{"macroFile", "m.txt"}, {"pages", 3}}, {});
  EXPECT_EQ(flat.macro_file, "m.txt");
  // 3 is no list, so the pages of the settings passed in stay, here the default.
  EXPECT_EQ(flat.pages, std::vector<std::string>{"*.txt"});
  EXPECT_EQ(read_settings(nullptr, flat).macro_file, "m.txt");
}

TEST_F(WorkspaceTest, AFileWhoseFirstLineIsTheHeaderIsAMacroFile) {
  EXPECT_TRUE(workspace_.is_macro_file("", "#vorne file#\r\n@macro a\r\n"));
  EXPECT_TRUE(workspace_.is_macro_file(path("sitio/x.txt"), "#vorne file#\n"));
  EXPECT_TRUE(workspace_.is_macro_file(path("sitio/macros.txt"), "sin cabecera"));
  // The header must fill its line exactly and the line must end: a blank before the newline, or no
  // newline, is refused.
  EXPECT_FALSE(workspace_.is_macro_file(path("sitio/x.txt"), "#vorne file# \n"));
  EXPECT_FALSE(workspace_.is_macro_file(path("sitio/x.txt"), "#vorne file#"));
}

TEST_F(WorkspaceTest, PagesOnDiskAreTheMatchingFilesThatAreNoMacroFiles) {
  // HEAD.txt matches *.txt but lies in .git, and definiciones.txt is left out for its header. The
  // paths come sorted.
  const std::vector<std::string> expected = {path("sitio/otra/p.txt"),
                                             path("sitio/paginas/blog/uno.txt"),
                                             path("sitio/paginas/index.txt")};
  EXPECT_EQ(workspace_.pages_on_disk(100), expected);
  workspace_.set_settings(read_settings({{"pages", {"paginas/*"}}}, {}));
  EXPECT_EQ(workspace_.pages_on_disk(100).size(), 2U);
  EXPECT_EQ(workspace_.pages_on_disk(1).size(), 1U);
}

TEST(UriTest, FileUrisAndPaths) {
  struct Case {
    std::string uri;
    std::string path;
  };
  const std::vector<Case> round_trips = {
      {"file:///home/ana/sitio/p%C3%A1gina.txt", "/home/ana/sitio/página.txt"},
      {"file:///a%20b/c%23d%3F.txt", "/a b/c#d?.txt"},
      {"file:///x/y_z-1.~txt", "/x/y_z-1.~txt"},
  };
  for (const Case& c : round_trips) {
    EXPECT_EQ(path_of_uri(c.uri), c.path);
    EXPECT_EQ(uri_of_path(c.path), c.uri);
  }
  EXPECT_EQ(path_of_uri("file://localhost/etc/x"), "/etc/x");
  // A drive letter is Windows's alone, spelt there as the system spells it.
  EXPECT_EQ(path_of_uri("FILE:///C:/x"), kWindowsPaths ? "C:/x" : "/C:/x");
  EXPECT_EQ(path_of_uri("file:///c%3a/x"), kWindowsPaths ? "C:/x" : "/c:/x");
  if (kWindowsPaths) {
    EXPECT_EQ(uri_of_path("C:\\sitio\\a b.txt"), "file:///C%3A/sitio/a%20b.txt");
  }
  // Without dot segments, as RFC 3986 normalises a path.
  EXPECT_EQ(path_of_uri("file:///sitio/../../etc/./x.txt"), "/etc/x.txt");
  // Escapes are decoded before dot segments are resolved, so %2e%2E counts as "..".
  EXPECT_EQ(path_of_uri("file:///sitio/%2e%2E/etc/x.txt"), "/etc/x.txt");
  EXPECT_EQ(path_of_uri("file:///sitio//paginas/p.txt"), "/sitio/paginas/p.txt");
  // Another scheme, a foreign host, a broken escape, an encoded NUL and a missing path all give an
  // empty string.
  for (const char* refused : {"untitled:Untitled-1", "file://otra/x", "file:///a%2", "file:///a%zz",
                              "file:///a%00b", "http://x/y", "file:"}) {
    EXPECT_EQ(path_of_uri(refused), "") << refused;
  }
}

}  // namespace
}  // namespace folixa::lsp

// Which macro file a page uses, what is a macro file and a page, settings and URIs.
#include "lsp/workspace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "lsp/convert.h"
#include "lsp/uri.h"
#include "support/temp_folder.h"
#include "textio/paths.h"

namespace folixa::lsp {
namespace {

class WorkspaceTest : public test_support::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    for (const char* folder :
         {"sitio", "sitio/paginas", "sitio/paginas/blog", "sitio/otra", "sitio/.git", "fuera"}) {
      std::filesystem::create_directories(dir_ / folder);
    }
    write("sitio/macros.txt", "#vorne file#\r\n");
    write("sitio/otra/macros.txt", "#vorne file#\n");
    write("sitio/paginas/index.txt", "@pie;");
    write("sitio/paginas/blog/uno.txt", "@pie;");
    write("sitio/otra/p.txt", "x");
    write("sitio/otra/definiciones.txt", "#vorne file#\n");
    write("sitio/.git/HEAD.txt", "x");
    write("sitio/fragmento.html", "<p>");
    write("fuera/macros.txt", "#vorne file#\n");
    workspace_.set_folders({path("sitio") + "/"});
  }
  [[nodiscard]] std::string macro_file(const std::string& page) const {
    return workspace_.macro_file_for(path(page), [](const std::string& candidate) {
      return std::filesystem::is_regular_file(candidate);
    });
  }
  Workspace workspace_;
};

TEST_F(WorkspaceTest, APageUsesTheNearestMacroFileInsideItsFolder) {
  EXPECT_EQ(macro_file("sitio/paginas/index.txt"), path("sitio/macros.txt"));
  EXPECT_EQ(macro_file("sitio/paginas/blog/uno.txt"), path("sitio/macros.txt"));
  EXPECT_EQ(macro_file("sitio/otra/p.txt"), path("sitio/otra/macros.txt"));
  // Outside every workspace folder, the page's own folder is its workspace.
  EXPECT_EQ(macro_file("fuera/p.txt"), path("fuera/macros.txt"));
  std::filesystem::remove(path("sitio/macros.txt"));
  EXPECT_EQ(macro_file("sitio/paginas/index.txt"), "");
}

TEST_F(WorkspaceTest, TheSettingNamesTheMacroFileForEveryPage) {
  workspace_.set_settings(
      read_settings({{"folixa", {{"macroFile", "otra/definiciones.txt"}}}}, {}));
  EXPECT_EQ(macro_file("sitio/paginas/blog/uno.txt"), path("sitio/otra/definiciones.txt"));
  EXPECT_TRUE(workspace_.is_macro_file(path("sitio/otra/definiciones.txt"), ""));
  EXPECT_FALSE(workspace_.is_macro_file(path("sitio/macros.txt"), ""));
  // Read from either shape; what is absent or of the wrong type is kept.
  const Settings flat = read_settings({{"macroFile", "m.txt"}, {"pages", 3}}, {});
  EXPECT_EQ(flat.macro_file, "m.txt");
  EXPECT_EQ(flat.pages, std::vector<std::string>{"*.txt"});
  EXPECT_EQ(read_settings(nullptr, flat).macro_file, "m.txt");
}

TEST_F(WorkspaceTest, AFileWhoseFirstLineIsTheHeaderIsAMacroFile) {
  EXPECT_TRUE(workspace_.is_macro_file("", "#vorne file#\r\n@macro a\r\n"));
  EXPECT_TRUE(workspace_.is_macro_file(path("sitio/x.txt"), "#vorne file#\n"));
  EXPECT_TRUE(workspace_.is_macro_file(path("sitio/macros.txt"), "sin cabecera"));
  EXPECT_FALSE(workspace_.is_macro_file(path("sitio/x.txt"), "#vorne file# \n"));
  EXPECT_FALSE(workspace_.is_macro_file(path("sitio/x.txt"), "#vorne file#"));
}

TEST_F(WorkspaceTest, PagesOnDiskAreTheMatchingFilesThatAreNoMacroFiles) {
  const std::vector<std::string> expected = {path("sitio/otra/p.txt"),
                                             path("sitio/paginas/blog/uno.txt"),
                                             path("sitio/paginas/index.txt")};
  EXPECT_EQ(workspace_.pages_on_disk(100), expected);
  workspace_.set_settings(read_settings({{"pages", {"paginas/*"}}}, {}));
  EXPECT_EQ(workspace_.pages_on_disk(100).size(), 2U);
  EXPECT_EQ(workspace_.pages_on_disk(1).size(), 1U);
}

// Which workspace folder holds a page, and how far the search for its macro file climbs,
// are told by where the folders really are, links resolved.
TEST_F(WorkspaceTest, FoldersAreWhereTheyReallyAre) {
  std::filesystem::create_directories(dir_ / "fuera/hondo");
  std::filesystem::create_directory_symlink("../fuera", dir_ / "sitio/salida");
  std::filesystem::create_directory_symlink("paginas", dir_ / "sitio/atajo");
  std::filesystem::create_directory_symlink("sitio", dir_ / "enlace");
  // Through a link that leads out, a page lies outside: the folder the link leads to is not
  // searched as a folder of the site.
  EXPECT_EQ(macro_file("sitio/salida/hondo/p.txt"), "");
  EXPECT_EQ(workspace_.folder_of(path("sitio/salida/hondo/p.txt")), path("sitio/salida/hondo"));
  // A link that stays inside climbs as its name does.
  EXPECT_EQ(macro_file("sitio/atajo/index.txt"), path("sitio/macros.txt"));
  // Past a link that stays inside, the climb goes on from where the link stands, and stops
  // at the workspace folder: here paginas, with a macros.txt above it.
  std::filesystem::create_directories(dir_ / "sitio/paginas/blog/hondo");
  std::filesystem::create_directory_symlink("blog/hondo", dir_ / "sitio/paginas/atajo");
  workspace_.set_folders({path("sitio/paginas")});
  EXPECT_EQ(macro_file("sitio/paginas/atajo/nueva.txt"), "");
  // A workspace folder named through a link holds the pages named by the real path.
  workspace_.set_folders({path("enlace")});
  EXPECT_EQ(workspace_.folder_of(path("sitio/paginas/blog/uno.txt")), path("enlace"));
  EXPECT_EQ(macro_file("sitio/paginas/blog/uno.txt"), path("sitio/macros.txt"));
}

// The head of a page on disk is read as folixa opens a file it includes: a FIFO that took
// the place of a page gives nothing at once, with no writer to wait for. Were it waited
// on, a writer opened after 5 s lets the test end, and fail.
TEST_F(WorkspaceTest, TheHeadOfAFifoIsNoneAndNeverWaitedFor) {
  const std::string fifo = path("sitio/tubo.txt");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> done = false;
  std::atomic<bool> released = false;
  std::thread writer([&] {
    for (int k = 0; k < 50 && !done; ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (done) return;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is a system call
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    released = fd >= 0;
    if (fd >= 0) close(fd);
  });
  EXPECT_EQ(file_head(fifo), "");
  done = true;
  writer.join();
  EXPECT_FALSE(released) << "the reading waited for a writer";
}

TEST_F(WorkspaceTest, ALinkToAFileOutsideIsNoPageOnDisk) {
  write("fuera/ajena.txt", "@pie;");
  std::filesystem::create_symlink("../fuera/ajena.txt", dir_ / "sitio/ajena.txt");
  std::filesystem::create_symlink("p.txt", dir_ / "sitio/otra/alias.txt");
  const std::vector<std::string> expected = {path("sitio/otra/alias.txt"), path("sitio/otra/p.txt"),
                                             path("sitio/paginas/blog/uno.txt"),
                                             path("sitio/paginas/index.txt")};
  EXPECT_EQ(workspace_.pages_on_disk(100), expected);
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
  EXPECT_EQ(path_of_uri("file:///sitio/%2e%2E/etc/x.txt"), "/etc/x.txt");
  EXPECT_EQ(path_of_uri("file:///sitio//paginas/p.txt"), "/sitio/paginas/p.txt");
  for (const char* refused : {"untitled:Untitled-1", "file://otra/x", "file:///a%2", "file:///a%zz",
                              "file:///a%00b", "http://x/y", "file:"}) {
    EXPECT_EQ(path_of_uri(refused), "") << refused;
  }
}

}  // namespace
}  // namespace folixa::lsp

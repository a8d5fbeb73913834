// From a path to a served file on POSIX systems: links out of the folder and FIFOs refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "serve/url_path.h"
#include "support/temp_folder.h"

namespace folixa::serve {
namespace {

using Kind = Resolved::Kind;

// Serves out/ from a folder that also holds files beside it, so that links can lead both inside
// and outside the served root.
class ResolveTest : public test_support::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    std::filesystem::create_directories(dir_ / "out" / "sub");
    std::filesystem::create_directories(dir_ / "fuera");
    write("out/index.html", "<p>in</p>");
    write("out/sub/a.css", "p{}");
    write("secreto.txt", "secret");
    write("fuera/b.txt", "outside");
    std::filesystem::create_symlink(dir_ / "secreto.txt", dir_ / "out" / "enlace.txt");
    std::filesystem::create_symlink(dir_ / "fuera", dir_ / "out" / "carpeta");
    std::filesystem::create_symlink("sub/a.css", dir_ / "out" / "dentro.css");
    ASSERT_EQ(mkfifo(path("out/fifo").c_str(), 0600), 0);
    // Canonical, so that the expected paths built from it match resolved ones even if the
    // temporary folder is itself reached through a link. The folder must exist by now for this to
    // succeed.
    root_ = std::filesystem::canonical(dir_ / "out").string();
  }
  std::string root_;
};

TEST_F(ResolveTest, FilesAndFoldersInside) {
  EXPECT_EQ(resolve(root_, "/index.html").kind, Kind::kFile);
  EXPECT_EQ(resolve(root_, "/index.html").file, root_ + "/index.html");
  EXPECT_EQ(resolve(root_, "/").kind, Kind::kFolder);
  EXPECT_EQ(resolve(root_, "/sub").kind, Kind::kFolder);
  // The answer names the file the link leads to, not the link.
  EXPECT_EQ(resolve(root_, "/dentro.css").file, root_ + "/sub/a.css");
  EXPECT_EQ(resolve(root_, "/nada.html").kind, Kind::kNotFound);
  // index.html is a file, so nothing can lie beneath it.
  EXPECT_EQ(resolve(root_, "/index.html/x").kind, Kind::kNotFound);
}

TEST_F(ResolveTest, LinksOutAndSpecialFilesAreRefused) {
  EXPECT_EQ(resolve(root_, "/enlace.txt").kind, Kind::kRefused);
  // Here the link is a folder in the middle of the path, and the last part is an ordinary file.
  EXPECT_EQ(resolve(root_, "/carpeta/b.txt").kind, Kind::kRefused);
  EXPECT_EQ(resolve(root_, "/carpeta").kind, Kind::kRefused);
  EXPECT_EQ(resolve(root_, "/fifo").kind, Kind::kRefused);
  // A sibling whose name starts like the served folder's is outside it too.
  std::filesystem::create_directories(dir_ / "out2");
  // The path of out2/c.txt begins with the whole of root_, so comparing prefixes without the
  // separator would take it for a file inside.
  write("out2/c.txt", "x");
  std::filesystem::create_symlink(dir_ / "out2" / "c.txt", dir_ / "out" / "c.txt");
  EXPECT_EQ(resolve(root_, "/c.txt").kind, Kind::kRefused);
}

}  // namespace
}  // namespace folixa::serve

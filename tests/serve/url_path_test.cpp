// From a request's target to a file: the traversal cases are refused, whatever their spelling.
#include "serve/url_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_folder.h"

namespace folixa::serve {
namespace {

using Kind = Resolved::Kind;

TEST(DecodeTarget, DecodesOnceAndCutsTheQuery) {
  EXPECT_EQ(decode_target("/a%20b.html?x=1#top"), "/a b.html");
  EXPECT_EQ(decode_target("/%C3%B1.html"), "/\xC3\xB1.html");
  // Decoded once: an escaped escape is a plain name, and no traversal.
  EXPECT_EQ(decode_target("/%252e%252e/secreto"), "/%2e%2e/secreto");
  EXPECT_EQ(decode_target("/a/./b"), "/a/./b");
  EXPECT_EQ(decode_target("/..a/b.."), "/..a/b..");
}

TEST(DecodeTarget, SlashesInARowAreOneSoThePathNamesNoHost) {
  EXPECT_EQ(decode_target("//fotos"), "/fotos");
  EXPECT_EQ(decode_target("/%2ffotos"), "/fotos");
  EXPECT_EQ(decode_target("/%2F/fotos//a.html"), "/fotos/a.html");
  EXPECT_EQ(decode_target("///"), "/");
}

TEST(DecodeTarget, RefusesEveryTraversalSpelling) {
  for (const char* target : {
           "/../secreto",                 // plain
           "/a/../../secreto",            // deeper
           "/..",                         // at the end
           "/%2e%2e/secreto",             // encoded dots
           "/%2E%2e/secreto",             // either case
           "/.%2e/secreto",               // half encoded
           "/..%2fsecreto",               // encoded slash
           "/%2e%2e%2f%2e%2e%2fsecreto",  // all encoded
           "/a%2f..%2f..%2fsecreto",      // encoded slashes around plain dots
           "/a\\..\\secreto",             // backslash
           "/a%5c..%5csecreto",           // encoded backslash
           "/a%00.html",                  // NUL
           "/a%0d%0aSet-Cookie:x",        // control bytes
           "/a%",                         // a cut escape
           "/a%zz",                       // not hex
           "a.html",                      // not absolute
           "http://example.com/a.html",   // absolute form
       }) {
    EXPECT_FALSE(decode_target(target).has_value()) << target;
  }
}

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
    root_ = std::filesystem::canonical(dir_ / "out").string();
  }
  std::string root_;
};

TEST_F(ResolveTest, FilesAndFoldersInside) {
  EXPECT_EQ(resolve(root_, "/index.html").kind, Kind::kFile);
  EXPECT_EQ(resolve(root_, "/index.html").file, root_ + "/index.html");
  EXPECT_EQ(resolve(root_, "/").kind, Kind::kFolder);
  EXPECT_EQ(resolve(root_, "/sub").kind, Kind::kFolder);
  EXPECT_EQ(resolve(root_, "/dentro.css").file, root_ + "/sub/a.css");
  EXPECT_EQ(resolve(root_, "/nada.html").kind, Kind::kNotFound);
  EXPECT_EQ(resolve(root_, "/index.html/x").kind, Kind::kNotFound);
}

TEST_F(ResolveTest, LinksOutAndSpecialFilesAreRefused) {
  EXPECT_EQ(resolve(root_, "/enlace.txt").kind, Kind::kRefused);
  EXPECT_EQ(resolve(root_, "/carpeta/b.txt").kind, Kind::kRefused);
  EXPECT_EQ(resolve(root_, "/carpeta").kind, Kind::kRefused);
  EXPECT_EQ(resolve(root_, "/fifo").kind, Kind::kRefused);
  // A sibling whose name starts like the served folder's is outside it too.
  std::filesystem::create_directories(dir_ / "out2");
  write("out2/c.txt", "x");
  std::filesystem::create_symlink(dir_ / "out2" / "c.txt", dir_ / "out" / "c.txt");
  EXPECT_EQ(resolve(root_, "/c.txt").kind, Kind::kRefused);
}

TEST(EncodePath, EscapesAllButUnreservedAndSlash) {
  EXPECT_EQ(encode_path("/a b/c<d>.html"), "/a%20b/c%3Cd%3E.html");
  EXPECT_EQ(encode_path("/javascript:x"), "/javascript%3Ax");
  EXPECT_EQ(encode_path("/~a-b_c.d"), "/~a-b_c.d");
}

}  // namespace
}  // namespace folixa::serve

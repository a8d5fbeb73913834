// Included files from disk: the bytes of a fragment are reused only while it is unchanged.
#include "expander/disk_includes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "textio/text_reader.h"

namespace folixa {
namespace {

class DiskIncludesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "folixa-inc-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  [[nodiscard]] std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary | std::ios::trunc) << bytes;
  }
  // What an inclusion of `name` delivers, or "<refused>".
  static std::string include(DiskIncludes& includes, const std::string& name) {
    const std::unique_ptr<ByteSource> source = includes.open(name);
    if (!source) return "<refused>";
    TextReader reader(*source);
    std::string delivered;
    for (auto run = reader.read_run(); !run.empty(); run = reader.read_run()) delivered += run;
    return delivered;
  }

  std::filesystem::path dir_;
};

TEST_F(DiskIncludesTest, ServesTheCurrentContentsEveryTime) {
  write("out.html", "");
  DiskIncludes includes(path("out.html"));
  write("part.html", "uno\r\n");
  EXPECT_EQ(include(includes, path("part.html")), "uno\n");
  EXPECT_EQ(include(includes, path("part.html")), "uno\n");

  // Changed in size, then in content alone: both are seen.
  write("part.html", "uno y dos\r\n");
  EXPECT_EQ(include(includes, path("part.html")), "uno y dos\n");
  write("part.html", "une y dos\r\n");
  std::filesystem::last_write_time(
      path("part.html"),
      std::filesystem::last_write_time(path("part.html")) + std::chrono::seconds(1));
  EXPECT_EQ(include(includes, path("part.html")), "une y dos\n");

  // Replaced by another file, then gone.
  write("other.html", "otro");
  std::filesystem::rename(path("other.html"), path("part.html"));
  EXPECT_EQ(include(includes, path("part.html")), "otro");
  std::filesystem::remove(path("part.html"));
  EXPECT_EQ(include(includes, path("part.html")), "<refused>");
}

TEST_F(DiskIncludesTest, RefusesTheDestinationAndDirectories) {
  write("out.html", "growing");
  std::filesystem::create_directory(path("sub"));
  DiskIncludes includes(path("out.html"));
  EXPECT_EQ(include(includes, path("out.html")), "<refused>");
  EXPECT_EQ(include(includes, dir_.string() + "/./out.html"), "<refused>");
  EXPECT_EQ(include(includes, path("sub")), "<refused>");
  EXPECT_EQ(include(includes, ""), "<refused>");
}

TEST_F(DiskIncludesTest, CopiesRegularFilesOnlyToTheirRealEnd) {
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  DiskIncludes includes(path("out.html"));
  EXPECT_EQ(include(includes, path("fifo")), "<refused>");
  EXPECT_EQ(include(includes, "/dev/zero"), "<refused>");
  // It reports a size of 0, and holds more; twice, as a kept file would be served again.
  std::ifstream in("/proc/self/mountinfo", std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string expected = bytes.str();
  expected.resize(expected.find('\x1A') == std::string::npos ? expected.size()
                                                             : expected.find('\x1A'));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(include(includes, "/proc/self/mountinfo").size(), expected.size());
  }
}

}  // namespace
}  // namespace folixa

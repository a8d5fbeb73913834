// Included files from disk: a fragment is read once a run, at its first inclusion.
#include "expander/disk_includes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_folder.h"
#include "textio/text_reader.h"
#include "textio/text_writer.h"

namespace folixa {
namespace {

class DiskIncludesTest : public test_support::TempFolderTest {
 protected:
  // What an inclusion of `name` writes, as the directive has it (kept, or read anew), or
  // "<refused>".
  static std::string include(DiskIncludes& includes, const std::string& name) {
    if (const std::string* written = includes.kept(name)) return *written;
    const std::unique_ptr<ByteSource> source = includes.open(name);
    if (!source) return "<refused>";
    TextReader reader(*source);
    std::string delivered;
    reader.read_all(delivered);
    return as_written(delivered);
  }
};

// A run takes each fragment as it was at its first inclusion, even when it changes or goes
// while the page is being written; the next run reads it again.
TEST_F(DiskIncludesTest, ReadsAFragmentOnceARun) {
  write("out.html", "");
  auto run = std::make_unique<DiskIncludes>(path("out.html"));
  write("part.html",
        "uno\r\ndos\rx\x1A"
        "fin");
  EXPECT_EQ(include(*run, path("part.html")), "uno\r\ndosx");
  write("part.html", "cambiado\r\n");
  EXPECT_EQ(include(*run, path("part.html")), "uno\r\ndosx");
  std::filesystem::remove(path("part.html"));
  EXPECT_EQ(include(*run, path("part.html")), "uno\r\ndosx");

  run = std::make_unique<DiskIncludes>(path("out.html"));
  EXPECT_EQ(include(*run, path("part.html")), "<refused>");
  write("part.html", "otra vez\n");
  EXPECT_EQ(include(*run, path("part.html")), "otra vez\r\n");
}

// A file too large to keep is read at every inclusion, as it is then.
TEST_F(DiskIncludesTest, ReadsALargeFileAtEveryInclusion) {
  DiskIncludes includes(path("out.html"));
  const std::string large((std::size_t{1} << 20) + 1, 'a');
  write("big.html", large);
  EXPECT_EQ(include(includes, path("big.html")), large);
  write("big.html", large + "b");
  EXPECT_EQ(include(includes, path("big.html")), large + "b");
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
  // It reports a size of 0, and holds more; twice, as a kept file is served again.
  std::ifstream in("/proc/self/mountinfo", std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string expected = bytes.str();
  expected.resize(expected.find('\x1A') == std::string::npos ? expected.size()
                                                             : expected.find('\x1A'));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(include(includes, "/proc/self/mountinfo").size(), as_written(expected).size());
  }
}

}  // namespace
}  // namespace folixa

// Included files from disk: a fragment is read once a run, at its first inclusion.
#include "expander/disk_includes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "expander/disk_includes_fixture.h"

namespace folixa {
namespace {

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

}  // namespace
}  // namespace folixa

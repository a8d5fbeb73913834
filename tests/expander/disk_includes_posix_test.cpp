// Included files from disk that POSIX systems alone have: FIFOs, devices, /proc.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "expander/disk_includes_fixture.h"

namespace folixa {
namespace {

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

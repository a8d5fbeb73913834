// The watching of the site's folder: folders made later are watched, removed ones forgotten.
#include "serve/watcher.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <filesystem>
#include <variant>

#include "support/temp_folder.h"

namespace folixa::serve {
namespace {

class WatcherTest : public test_support::TempFolderTest {
 protected:
  // Whether the changes that come within a second call for a build.
  static bool changes(Watcher& watcher) {
    bool change = false;
    for (int round = 0; round < 10; ++round) {
      pollfd ready{watcher.fd(), POLLIN, 0};
      if (poll(&ready, 1, change ? 50 : 100) <= 0) {
        if (change) break;
        continue;
      }
      change = watcher.read_changes() || change;
    }
    return change;
  }
};

TEST_F(WatcherTest, FoldersMadeInsideAreWatchedAndRemovedOnesForgotten) {
  std::filesystem::create_directories(dir_ / "paginas");
  std::filesystem::create_directories(dir_ / "out");
  auto opened = Watcher::open(dir_.string(), (dir_ / "out").string());
  ASSERT_TRUE(std::holds_alternative<Watcher>(opened));
  Watcher& watcher = std::get<Watcher>(opened);
  EXPECT_EQ(watcher.watched_folders(), 2U);  // the folder and paginas/, not out/

  // A tree made at once inside a watched folder: every level of it is watched.
  std::filesystem::create_directories(dir_ / "paginas" / "nueva" / "honda");
  EXPECT_TRUE(changes(watcher));
  EXPECT_EQ(watcher.watched_folders(), 4U);
  write("paginas/nueva/honda/a.txt", "x");
  EXPECT_TRUE(changes(watcher));

  std::filesystem::remove_all(dir_ / "paginas" / "nueva");
  EXPECT_TRUE(changes(watcher));
  EXPECT_EQ(watcher.watched_folders(), 2U);
  // Made again under the same name, it is watched again.
  std::filesystem::create_directories(dir_ / "paginas" / "nueva");
  EXPECT_TRUE(changes(watcher));
  EXPECT_EQ(watcher.watched_folders(), 3U);
  write("out/a.html", "x");
  EXPECT_FALSE(changes(watcher));
}

}  // namespace
}  // namespace folixa::serve

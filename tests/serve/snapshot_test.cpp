// Which served files a build changed.
#include "serve/snapshot.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_folder.h"

namespace folixa::serve {
namespace {

using Paths = std::vector<std::string>;

class SnapshotTest : public test_support::TempFolderTest {
 protected:
  Snapshot take(const Snapshot& previous = {}) const {
    return take_snapshot(dir_.string(), previous);
  }
};

TEST_F(SnapshotTest, TellsAddedChangedAndRemovedFiles) {
  std::filesystem::create_directories(dir_ / "css");
  write("index.html", "uno");
  write("otra.html", "dos");
  write("css/sitio.css", "p{}");
  const Snapshot before = take();
  // Only files count: the css folder adds no entry of its own.
  EXPECT_EQ(before.size(), 3U);

  write("index.html", "uno cambiado");
  std::filesystem::remove(dir_ / "otra.html");
  write("css/nuevo.css", "a{}");
  // A page still being written under such a temporary name must not show up among the changes
  // below.
  write(".index.html.folixa-0123abcd", "a page being written");
  const Snapshot after = take(before);
  EXPECT_EQ(changed_paths(before, after),
            (Paths{"/css/nuevo.css", "/index.html", "/otra.html", "/", "/css/"}));
  EXPECT_EQ(changed_paths(after, take(after)), Paths{});
}

TEST_F(SnapshotTest, AFileWrittenAgainWithTheSameBytesIsUnchanged) {
  write("index.html", "igual");
  write("estilo.css", "p{}");
  const Snapshot before = take();
  std::filesystem::remove(dir_ / "index.html");
  write("index.html", "igual");  // a new inode and new times, the same page
  write("estilo.css", "a{}");    // the same size, other bytes
  // Both versions of estilo.css are three bytes long, so the size alone could not tell them apart.
  const Paths changed = changed_paths(before, take(before));
  EXPECT_EQ(changed, Paths{"/estilo.css"});
  EXPECT_TRUE(only_stylesheets(changed));
}

TEST_F(SnapshotTest, UpdatingTheTouchedPathsAgreesWithLookingAtEverything) {
  std::filesystem::create_directories(dir_ / "fotos" / "viejas");
  write("index.html", "uno");
  write("otra.html", "dos");
  write("fotos/a.png", "png");
  write("fotos/viejas/b.png", "png");
  const Snapshot before = take();

  write("index.html", "uno cambiado");
  write("otra.html", "dos");  // touched, the same bytes
  std::filesystem::remove_all(dir_ / "fotos" / "viejas");
  std::filesystem::create_directories(dir_ / "nuevas");
  write("nuevas/c.css", "p{}");
  // The removed folder is named without the file it held, so the update has to find b.png from the
  // old snapshot. c.css is reachable both through its folder and by its own path, yet must be
  // reported once. The last path exists neither before nor after.
  const std::set<std::string> touched{"/index.html", "/otra.html",    "/fotos/viejas",
                                      "/nuevas",     "/nuevas/c.css", "/no-existe.html"};
  // The update works in place, so it gets a copy: `before` is still needed as the base of the full
  // look.
  Snapshot updated = before;
  const Paths changed = update_snapshot(dir_.string(), updated, touched);
  const Snapshot full = take(before);
  EXPECT_EQ(changed, changed_paths(before, full));
  // No / or /fotos/ here: no file directly inside either was added or removed.
  EXPECT_EQ(changed, (Paths{"/fotos/viejas/b.png", "/index.html", "/nuevas/c.css", "/fotos/viejas/",
                            "/nuevas/"}));
  EXPECT_EQ(updated.size(), full.size());
  // With equal sizes, finding each path of `full` in `updated` proves that both hold the same
  // paths.
  for (const auto& [path, state] : full) {
    ASSERT_TRUE(updated.contains(path)) << path;
    EXPECT_EQ(updated.at(path).digest, state.digest) << path;
  }
}

TEST_F(SnapshotTest, AChangePastTheFirstBlockIsSeen) {
  std::string bytes(100000, 'a');
  write("grande.css", bytes);
  const Snapshot before = take();
  bytes[90000] = 'b';  // the same size, one byte far in
  write("grande.css", bytes);
  EXPECT_EQ(changed_paths(before, take(before)), Paths{"/grande.css"});
}

TEST_F(SnapshotTest, LinksThatLeadOutAreNeitherReadNorListed) {
  std::filesystem::create_directories(dir_ / "out" / "sub");
  std::filesystem::create_directories(dir_ / "fuera");
  write("fuera/secreto.txt", "secret");
  write("out/sub/a.css", "p{}");
  std::filesystem::create_symlink(dir_ / "fuera" / "secreto.txt", dir_ / "out" / "enlace.txt");
  std::filesystem::create_symlink("/proc/self/pagemap", dir_ / "out" / "mapa");
  // A relative link is followed from the folder that holds it, so this one leads to out/sub/a.css,
  // inside the root.
  std::filesystem::create_symlink("sub/a.css", dir_ / "out" / "dentro.css");
  const std::string root = (dir_ / "out").string();
  const Snapshot snapshot = take_snapshot(root, {});
  // The link that stays inside counts under its own name, beside the file it leads to.
  EXPECT_EQ(snapshot.size(), 2U);
  EXPECT_TRUE(snapshot.contains("/dentro.css"));
  EXPECT_TRUE(snapshot.contains("/sub/a.css"));
  Snapshot updated = snapshot;
  // Naming the outside links as touched must not bring them in by this other way.
  EXPECT_EQ(update_snapshot(root, updated, {"/enlace.txt", "/mapa", "/dentro.css"}), Paths{});
  EXPECT_EQ(updated.size(), 2U);
}

TEST(OnlyStylesheets, Table) {
  EXPECT_TRUE(only_stylesheets({"/a.css", "/b/c.css"}));
  EXPECT_FALSE(only_stylesheets({"/a.css", "/index.html"}));
  // A folder path among the changes means a listing changed, which new styles alone cannot show.
  EXPECT_FALSE(only_stylesheets({"/a.css", "/"}));
  // No changes at all is false, not true for want of a counterexample.
  EXPECT_FALSE(only_stylesheets({}));
}

}  // namespace
}  // namespace folixa::serve

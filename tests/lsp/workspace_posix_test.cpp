// The workspace's folders and pages where links and FIFOs, which the POSIX systems alone have
// as such, stand among them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "lsp/workspace.h"
#include "lsp/workspace_fixture.h"

namespace folixa::lsp {
namespace {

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

}  // namespace
}  // namespace folixa::lsp

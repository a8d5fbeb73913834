// How the built program puts a page in place: private while it is written, links followed
// as the system allows, the program's own descriptors written through, and a replaced page
// keeping its owner, group, links and attributes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace folixa {
namespace {

using test_support::HeldRun;
using test_support::kBannerBytes;
using test_support::Outcome;
using test_support::Sandbox;

const std::string kProgram = FOLIXA_BIN;
const std::string kHeaderOnly = "#vorne file#\r\n";
// Users that the runner is not, for files that belong to someone else.
constexpr uid_t kAlice = 1234;
constexpr uid_t kBob = 5678;

struct stat status_of(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status;
}

mode_t mode_of(const std::filesystem::path& path) {
  return status_of(path).st_mode & 07777;
}

std::optional<std::string> attribute(const std::filesystem::path& path, const char* name) {
  std::string value(4096, '\0');
  const ssize_t size = getxattr(path.c_str(), name, value.data(), value.size());
  if (size < 0) return std::nullopt;
  value.resize(static_cast<std::size_t>(size));
  return value;
}

// An ACL as the kernel stores it: a version word, then (tag, permissions, id) entries.
std::string acl(const std::vector<std::array<std::uint32_t, 3>>& entries) {
  std::string bytes;
  const auto put = [&bytes](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFFU);
  };
  put(2, 4);
  for (const auto& [tag, permissions, id] : entries) {
    put(tag, 2);
    put(permissions, 2);
    put(id, 4);
  }
  return bytes;
}
constexpr std::uint32_t kNoId = 0xFFFFFFFF;
// u::rw-, g::r--, g:33:r--, m::r--, o::---: the web server's group may read.
const std::string kWebAcl =
    acl({{0x01, 6, kNoId}, {0x04, 4, kNoId}, {0x08, 4, 33}, {0x10, 4, kNoId}, {0x20, 0, kNoId}});

bool root() {
  return geteuid() == 0;
}

// The temporary files of a run: names starting with "." and holding ".folixa-".
std::vector<std::string> temporaries(const Sandbox& box) {
  std::vector<std::string> found;
  for (const std::string& name : box.listing()) {
    if (name.find(".folixa-") != std::string::npos) found.push_back(name);
  }
  return found;
}

// While the page is written, nobody else can read it; complete, it has the old page's mode,
// or what a file created in its folder gets, a default ACL's share included.
TEST(Replacement, TheNewPageIsItsOwnersAloneUntilItIsComplete) {
  const mode_t mask = umask(0);
  umask(mask);
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "replacing a page" : "a new page");
    Sandbox box;
    box.write("m", kHeaderOnly);
    box.write("in", "nuevo");
    if (exists) {
      box.write("out.html", "viejo");
      chmod((box.dir() / "out.html").c_str(), 0644);
    }
    HeldRun run(box, kProgram, {"in", "m", "out.html"}, ".folixa-", 1);
    ASSERT_TRUE(run.held());
    const std::vector<std::string> written = temporaries(box);
    ASSERT_EQ(written.size(), 1U);
    EXPECT_EQ(mode_of(box.dir() / written[0]), 0600U);
    EXPECT_EQ(run.finish().status, 0);
    EXPECT_EQ(box.read("out.html"), "nuevo");
    EXPECT_EQ(mode_of(box.dir() / "out.html"), exists ? 0644U : 0666U & ~mask);
  }

  // A folder whose default ACL lets the web server's group read what is created there.
  Sandbox box;
  box.write("m", kHeaderOnly);
  box.write("in", "nuevo");
  std::filesystem::create_directory(box.dir() / "site");
  const std::string folder_acl =
      acl({{0x01, 7, kNoId}, {0x04, 5, kNoId}, {0x08, 5, 33}, {0x10, 7, kNoId}, {0x20, 5, kNoId}});
  if (setxattr((box.dir() / "site").c_str(), "system.posix_acl_default", folder_acl.data(),
               folder_acl.size(), 0) != 0) {
    GTEST_SKIP() << "the file system keeps no ACLs";
  }
  const Outcome outcome =
      box.run("/bin/sh", {"-c", "umask 077 && exec \"$0\" in m site/page.html", kProgram});
  EXPECT_EQ(outcome.status, 0);
  const mode_t old_mask = umask(077);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is a system call
  close(open((box.dir() / "site/created").c_str(), O_WRONLY | O_CREAT, 0666));
  umask(old_mask);
  EXPECT_EQ(mode_of(box.dir() / "site/page.html"), mode_of(box.dir() / "site/created"));
  EXPECT_EQ(attribute(box.dir() / "site/page.html", "system.posix_acl_access"),
            attribute(box.dir() / "site/created", "system.posix_acl_access"));

  // Built again, the page's ACL is one the new file gets too: nothing would be lost, so
  // the new file takes its place by a rename (a new inode), not by a copy in place.
  const ino_t first = status_of(box.dir() / "site/page.html").st_ino;
  box.write("in", "otra vez");
  EXPECT_EQ(
      box.run("/bin/sh", {"-c", "umask 077 && exec \"$0\" in m site/page.html", kProgram}).status,
      0);
  EXPECT_EQ(box.read("site/page.html"), "otra vez");
  EXPECT_NE(status_of(box.dir() / "site/page.html").st_ino, first);
  EXPECT_EQ(attribute(box.dir() / "site/page.html", "system.posix_acl_access"),
            attribute(box.dir() / "site/created", "system.posix_acl_access"));
}

// The system's protected-symlinks rule, whatever fs.protected_symlinks says: in a sticky
// folder anyone may write to, a link is followed only when the runner or the folder's owner
// owns it. A root run would otherwise replace whatever another user's link names.
TEST(Replacement, ALinkInASharedStickyFolderIsFollowedOnlyAsTheSystemAllows) {
  if (!root()) GTEST_SKIP() << "links of other users are made as root";
  const struct {
    std::string what;
    mode_t folder_mode;
    uid_t link_owner;
    bool dangling;
    bool followed;
  } cases[] = {
      {"the runner's link", 01777, 0, false, true},
      {"the folder owner's link", 01777, kAlice, false, true},
      {"another user's link", 01777, kBob, false, false},
      {"another user's dangling link", 01777, kBob, true, false},
      {"another user's link in a folder that is not sticky", 0777, kBob, false, true},
      {"another user's link in a sticky folder only its owner writes", 01755, kBob, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    box.write("m", kHeaderOnly);
    box.write("in", "nuevo");
    box.write("site/page.html", "viejo");
    const std::filesystem::path shared = box.dir() / "shared";
    std::filesystem::create_directory(shared);
    ASSERT_EQ(chown(shared.c_str(), kAlice, kAlice), 0);
    ASSERT_EQ(chmod(shared.c_str(), c.folder_mode), 0);
    std::filesystem::create_symlink(c.dangling ? "../site/new.html" : "../site/page.html",
                                    shared / "link");
    ASSERT_EQ(lchown((shared / "link").c_str(), c.link_owner, c.link_owner), 0);
    const Outcome outcome = box.run(kProgram, {"in", "m", "shared/link"});
    if (c.followed) {
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(box.read(c.dangling ? "site/new.html" : "site/page.html"), "nuevo");
    } else {
      EXPECT_EQ(outcome.status, 1);
      EXPECT_TRUE(outcome.console.ends_with("Problemas creando: shared/link\r\n"))
          << outcome.console;
      EXPECT_EQ(box.read("site/page.html"), "viejo");
      EXPECT_FALSE(box.exists("site/new.html"));
    }
    EXPECT_TRUE(std::filesystem::is_symlink(shared / "link"));
  }
}

TEST(Replacement, ALinkLoopIsRefusedAndLeftAsItIs) {
  Sandbox box;
  box.write("m", kHeaderOnly);
  box.write("in", "nuevo");
  std::filesystem::create_symlink("loop2", box.dir() / "loop1");
  std::filesystem::create_symlink("loop1", box.dir() / "loop2");
  std::filesystem::create_symlink("self", box.dir() / "self");
  for (const std::string link : {"loop1", "self"}) {
    const Outcome outcome = box.run(kProgram, {"in", "m", link});
    EXPECT_EQ(outcome.status, 1);
    std::string console = kBannerBytes + "Problemas creando: ";
    console += link + "\r\n";
    EXPECT_EQ(outcome.console, console);
    EXPECT_TRUE(std::filesystem::is_symlink(box.dir() / link));
  }
  EXPECT_EQ(box.listing(), (std::vector<std::string>{"in", "loop1", "loop2", "m", "self"}));
}

// /dev/stdout, /dev/fd/N and /proc/self/fd/N name descriptors the shell opened: the page
// goes through them as they are, an append staying an append, a file never emptied first.
TEST(Replacement, TheProgramsOwnDescriptorsAreWrittenThroughAsOpened) {
  const std::string page = "p\xA0gina\r\n";
  const struct {
    std::string redirection;  // of the run, for the file "f"
    std::string destination;
    std::string before;
    std::string after;  // what "f" holds then, the console aside
  } cases[] = {
      {"3>>f >/dev/null", "/dev/fd/3", "antes\n", "antes\n" + page},
      {"3>>f >/dev/null", "/proc/self/fd/3", "antes\n", "antes\n" + page},
      {"2>>f >/dev/null", "/dev/stderr", "antes\n", "antes\n" + page},
      // Open for reading and writing, not emptied: the page goes over its start.
      {"3<>f >/dev/null", "/dev/fd/3", "0123456789abcdef", page + "89abcdef"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.redirection + " " + c.destination);
    Sandbox box;
    box.write("m", kHeaderOnly);
    box.write("in", "p\xA0gina\n");
    box.write("f", c.before);
    const Outcome outcome = box.run(
        "/bin/sh", {"-c", "exec \"$0\" in m " + c.destination + " " + c.redirection, kProgram});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(box.read("f"), c.after);
    EXPECT_EQ(box.listing(), (std::vector<std::string>{"f", "in", "m"}));
  }

  // The console's own standard output, appended to: the old lines, the page and the reports
  // all stay.
  Sandbox box;
  box.write("m", kHeaderOnly);
  box.write("in", "p\xA0gina\n");
  box.write("all.html", "antes\n");
  EXPECT_EQ(box.run("/bin/sh", {"-c", "exec \"$0\" in m /dev/stdout >> all.html", kProgram}).status,
            0);
  const std::string all = box.read("all.html");
  EXPECT_TRUE(all.starts_with("antes\n")) << all;
  EXPECT_NE(all.find(page), std::string::npos) << all;
  EXPECT_NE(all.find(kBannerBytes + "Bytes: 7 Realmente: 7\r\n"), std::string::npos) << all;

  // A descriptor open for reading only cannot take the page.
  const Outcome outcome = box.run("/bin/sh", {"-c", "exec \"$0\" in m /dev/stdin < in", kProgram});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.console, kBannerBytes + "Problemas creando: /dev/stdin\r\n");
}

// What a rename would change besides the contents is kept: the page is renamed with its
// owner and group given back, or, where they cannot be (or other names, an ACL or extended
// attributes would be lost), the finished page is copied over it in place.
TEST(Replacement, AReplacedPageKeepsItsOwnerGroupLinksAndAttributes) {
  if (!root()) GTEST_SKIP() << "pages of other users are made as root";
  const struct {
    std::string what;
    uid_t runner;        // 0: root
    uid_t owner;         // of the page
    gid_t group;         // of the page
    mode_t folder_mode;  // of "site", owned by the runner unless sticky (then by root)
    bool hard_link;      // "site/other.html" is another name of the page
    bool with_acl;
    bool with_attribute;
    std::string page;  // the new one
  } cases[] = {
      {"root, another user's page", 0, kAlice, kBob, 0755, false, false, false, "nuevo"},
      {"a page with another name", 0, 0, 0, 0755, true, false, false, "nuevo"},
      {"an emptied page with another name", 0, 0, 0, 0755, true, false, false, ""},
      {"a page with an ACL", 0, 0, 0, 0755, false, true, false, "nuevo"},
      {"a page with an extended attribute", 0, 0, 0, 0755, false, false, true, "nuevo"},
      {"a group the runner is not in", kAlice, kAlice, kBob, 0755, false, false, false, "nuevo"},
      {"another user's writable page in a sticky folder", kAlice, kBob, kBob, 01777, false, false,
       false, "nuevo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    ASSERT_EQ(chmod(box.dir().c_str(), 0755), 0);
    box.write("m", kHeaderOnly);
    box.write("in", c.page);
    const std::filesystem::path site = box.dir() / "site";
    box.write("site/page.html", "el viejo, m\xA0s largo");
    const std::filesystem::path page = site / "page.html";
    ASSERT_EQ(chown(site.c_str(), c.folder_mode & S_ISVTX ? 0 : c.runner, 0), 0);
    ASSERT_EQ(chmod(site.c_str(), c.folder_mode), 0);
    ASSERT_EQ(chown(page.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(page.c_str(), c.folder_mode & S_ISVTX ? 0666 : 0640), 0);
    if (c.hard_link) std::filesystem::create_hard_link(page, site / "other.html");
    if (c.with_acl) {
      ASSERT_EQ(
          setxattr(page.c_str(), "system.posix_acl_access", kWebAcl.data(), kWebAcl.size(), 0), 0);
    }
    if (c.with_attribute) {
      ASSERT_EQ(setxattr(page.c_str(), "user.origen", "in", 2, 0), 0);
    }
    const struct stat before = status_of(page);
    const std::optional<std::string> acl_before = attribute(page, "system.posix_acl_access");

    std::vector<std::string> command = {kProgram, "in", "m", "site/page.html"};
    if (c.runner != 0) {
      const std::string id = std::to_string(c.runner);
      command.insert(command.begin(), {"--reuid=" + id, "--regid=" + id, "--clear-groups"});
    }
    const Outcome outcome =
        box.run(c.runner != 0 ? "setpriv" : kProgram, {command.begin() + 1, command.end()});
    EXPECT_EQ(outcome.status, 0) << outcome.console;
    EXPECT_EQ(box.read("site/page.html"), c.page);
    const struct stat after = status_of(page);
    EXPECT_EQ(after.st_uid, c.owner);
    EXPECT_EQ(after.st_gid, c.group);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(attribute(page, "system.posix_acl_access"), acl_before);
    if (c.hard_link) {
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(box.read("site/other.html"), c.page);
    }
    if (c.with_attribute) {
      EXPECT_EQ(attribute(page, "user.origen"), "in");
    }
    EXPECT_TRUE(temporaries(box).empty());
  }
}

// A page copied in place that cannot be written is reported, and the run fails; the first
// write refused, nothing of the old page is lost.
TEST(Replacement, ACopyInPlaceThatCannotBeWrittenIsReported) {
  Sandbox box;
  box.write("m", kHeaderOnly);
  box.write("in", "nuevo");
  box.write("page.html", "viejo");
  std::filesystem::create_hard_link(box.dir() / "page.html", box.dir() / "other.html");
  // The first write of a name holding "page.html" is the new file's; the second, the copy's.
  const Outcome outcome =
      box.run_with_faults(kProgram, {"in", "m", "page.html"}, {"FOLIXA_FAULT_WRITE=page.html:2"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(outcome.console.ends_with("Problemas escribiendo: page.html\r\n")) << outcome.console;
  EXPECT_EQ(box.read("other.html"), "viejo");
  EXPECT_EQ(box.listing(), (std::vector<std::string>{"in", "m", "other.html", "page.html"}));
}

// A destination whose path is close to the longest one the system takes: its new file's
// path would be longer, and is made relative to its folder.
TEST(Replacement, APathNearTheLongestOneIsReplaced) {
  Sandbox box;
  box.write("m", kHeaderOnly);
  box.write("in", "nuevo");
  std::string folder;
  const std::string part(200, 'd');
  while (folder.size() + part.size() + 1 < PATH_MAX - 40) folder += part + "/";
  std::filesystem::create_directories(box.dir() / folder);
  std::string name = folder + "page";
  name += std::string(PATH_MAX - 2 - name.size() - (box.dir().string().size() + 1), 'x');
  ASSERT_LT(box.dir().string().size() + 1 + name.size(), static_cast<std::size_t>(PATH_MAX));
  for (const bool exists : {false, true}) {
    if (exists) box.write(name, "viejo");
    const Outcome outcome = box.run(kProgram, {"in", "m", box.dir().string() + "/" + name});
    EXPECT_EQ(outcome.status, 0) << outcome.console;
    EXPECT_EQ(box.read(name), "nuevo");
  }
}

// SIGTERM at each moment a page is put in place, renamed or copied over a page with another
// name: before the page is complete, the old one stays as it was and the new file goes;
// once the copy over the old one has begun, it is finished first, and the page is the new
// one whole. Either way no temporary file is left, and the run ends by the signal.
TEST(Replacement, AnEndingSignalAtAnyMomentLeavesOnePageWhole) {
  // A page of 3 MiB and 96 bytes: four writes of the new file (".page.html.folixa-..."),
  // then, copied in place, three of the old page, then the console's one.
  const std::string page(std::size_t{3} << 20, 'x');
  struct Case {
    const char* moment;
    bool in_place;        // the old page has another name: copied over it
    std::string written;  // the moment: just before this write of a file so named
    int write;
    bool new_page;  // whether the new page is the one that stays
  };
  const std::vector<Case> cases = {
      {"the new file's first block", false, ".folixa-", 1, false},
      {"the new file's second block", false, ".folixa-", 2, false},
      {"the new file's last bytes", false, ".folixa-", 4, false},
      {"the console, once the page is in place", false, "stdout", 1, true},
      {"the new file's first block, to be copied", true, ".folixa-", 1, false},
      {"the new file's last bytes, to be copied", true, ".folixa-", 4, false},
      {"the copy's first block", true, "page.html", 5, true},
      {"the copy's last block", true, "page.html", 7, true},
      {"the console, once the page is copied", true, "stdout", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moment);
    Sandbox box;
    box.write("m", kHeaderOnly);
    box.write("in", page + std::string(96, 'y'));
    box.write("page.html", "viejo");
    if (c.in_place) {
      std::filesystem::create_hard_link(box.dir() / "page.html", box.dir() / "other.html");
    }
    HeldRun run(box, kProgram, {"in", "m", "page.html"}, c.written, c.write);
    ASSERT_TRUE(run.held());
    run.signal(SIGTERM);
    EXPECT_EQ(run.finish().status, 128 + SIGTERM);
    const std::string expected = c.new_page ? page + std::string(96, 'y') : "viejo";
    EXPECT_EQ(box.read("page.html"), expected);
    if (c.in_place) {
      EXPECT_EQ(box.read("other.html"), expected);
      EXPECT_EQ(status_of(box.dir() / "page.html").st_nlink, 2U);
    }
    EXPECT_TRUE(temporaries(box).empty());
  }
}

// A page copied in place whose new file finds no room, or a file-size limit, is reported,
// and the old page, with its other name, is as it was. A disk with room for the new file but
// not for the copy too is found before the old page is touched. The full disk is a tmpfs of
// 8 MiB mounted in a mount namespace of the run's own, so root only.
TEST(Replacement, ACopyInPlaceUnderAFullDiskOrAFileSizeLimitLeavesTheOldPage) {
  const std::string new_page = std::string(std::size_t{3} << 20, 'x');
  {
    SCOPED_TRACE("ulimit -f");
    Sandbox box;
    box.write("m", kHeaderOnly);
    box.write("in", new_page);
    box.write("page.html", "viejo");
    std::filesystem::create_hard_link(box.dir() / "page.html", box.dir() / "other.html");
    const Outcome outcome =
        box.run("/bin/sh", {"-c", "ulimit -f 2048 && exec \"$0\" in m page.html", kProgram});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(outcome.console.ends_with("Problemas escribiendo: page.html\r\n"))
        << outcome.console;
    EXPECT_EQ(box.read("other.html"), "viejo");
    EXPECT_EQ(box.listing(), (std::vector<std::string>{"in", "m", "other.html", "page.html"}));
  }
  if (!root()) GTEST_SKIP() << "a full disk is a tmpfs mounted as root";
  // How much of the 8 MiB is taken before the run, beside a 1 MiB old page: room for the new
  // file but not for the copy, and no room for the new file.
  for (const int filler_kib : {3072, 5632}) {
    SCOPED_TRACE(std::to_string(filler_kib) + " KiB taken");
    Sandbox box;
    box.write("in", new_page);
    box.write("old.html", std::string(std::size_t{1} << 20, 'v'));
    const std::string script =
        "set -e; mount -t tmpfs -o size=8m folixa-lleno disco; cd disco; "
        "printf '#vorne file#\\r\\n' > m; cp ../old.html page.html; ln page.html other.html; "
        "head -c " +
        std::to_string(filler_kib) +
        "K /dev/zero > relleno; set +e; \"$0\" ../in m page.html > ../console; echo $? > "
        "../status; "
        "cmp -s page.html ../old.html && cmp -s other.html ../old.html && echo kept > ../kept; "
        "ls -A > ../listing";
    std::filesystem::create_directory(box.dir() / "disco");
    const Outcome outcome = box.run(
        "unshare", {"--mount", "--propagation", "private", "/bin/sh", "-c", script, kProgram});
    if (outcome.status != 0) GTEST_SKIP() << "no tmpfs in a mount namespace: " << outcome.errors;
    EXPECT_EQ(box.read("status"), "1\n");
    EXPECT_TRUE(box.read("console").ends_with("Problemas escribiendo: page.html\r\n"))
        << box.read("console");
    EXPECT_EQ(box.read("kept"), "kept\n");
    EXPECT_EQ(box.read("listing"), "m\nother.html\npage.html\nrelleno\n");
  }
}

}  // namespace
}  // namespace folixa

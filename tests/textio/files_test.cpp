// Files on disk: what "@fichero" may open, and how a destination is put in place.
#include "textio/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "support/temp_folder.h"
#include "textio/destination.h"
#include "textio/process.h"

namespace folixa {
namespace {

// Serves `data` at most `chunk` bytes a read, saying beforehand that it holds `hint` bytes
// (0: it does not know), as a file that grew or shrank since it was looked at does.
class HintedSource final : public ByteSource {
 public:
  HintedSource(std::string data, std::size_t hint, std::size_t chunk)
      : source_(std::move(data), chunk), hint_(hint) {}
  std::ptrdiff_t read(char* buffer, std::size_t capacity) override {
    return source_.read(buffer, capacity);
  }
  [[nodiscard]] std::size_t size_hint() const override { return hint_; }

 private:
  MemorySource source_;
  std::size_t hint_;
};

// Whatever size a source says it has, it is read to its end, or until it has given more than
// the limit.
TEST(ReadToEnd, ReadsWhatTheSourceHoldsWhateverItsHint) {
  const std::string data = std::string(100'000, 'x') + "end";
  for (const std::size_t size : {std::size_t{0}, std::size_t{3}, std::size_t{5000}, data.size()}) {
    const std::string held = data.substr(data.size() - size);
    for (const std::size_t hint : {std::size_t{0}, std::size_t{1}, size, size + 7, size * 3}) {
      for (const std::size_t chunk : {std::size_t{1}, std::size_t{4096}, std::size_t{1} << 20}) {
        if (chunk == 1 && size > 5000) continue;  // slow, and nothing more to see
        SCOPED_TRACE("size " + std::to_string(size) + ", hint " + std::to_string(hint) +
                     ", chunk " + std::to_string(chunk));
        HintedSource whole(held, hint, chunk);
        std::string bytes;
        ASSERT_TRUE(read_to_end(whole, bytes));
        EXPECT_EQ(bytes, held);
        // Past the limit, reading stops once it has more than that.
        constexpr std::size_t kLimit = 2000;
        HintedSource limited(held, hint, chunk);
        bytes.clear();
        ASSERT_TRUE(read_to_end(limited, bytes, kLimit));
        EXPECT_EQ(bytes, held.substr(0, bytes.size()));
        EXPECT_TRUE(held.size() <= kLimit ? bytes.size() == held.size() : bytes.size() > kLimit);
      }
    }
  }
}

class FilesTest : public test_support::TempFolderTest {
 protected:
  [[nodiscard]] std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir_),
                                                  std::filesystem::directory_iterator()));
  }
};

TEST_F(FilesTest, OnlyRegularFilesMayBeIncludedAndTheReasonIsTold) {
  write("part.html", "parte");
  std::filesystem::create_directory(path("sub"));
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path("socket").c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  const struct {
    std::string path;
    int reason;  // 0: it opens
  } cases[] = {
      {path("part.html"), 0},    {path("sub"), EISDIR},
      {path("fifo"), ENODEV},    {path("socket"), ENODEV},
      {"/dev/zero", ENODEV},     {"/dev/null", ENODEV},
      {path("missing"), ENOENT}, {std::string("a\0b", 3), EINVAL},
  };
  for (const auto& c : cases) {
    int error = 0;
    const std::unique_ptr<FileSource> file = open_for_inclusion(c.path, error);
    EXPECT_EQ(file != nullptr, c.reason == 0) << c.path;
    if (c.reason != 0) {
      EXPECT_EQ(error, c.reason) << c.path;
    }
  }
  close(listening);

  // What opens reads as usual, to its real end whatever size it reports.
  int error = 0;
  const std::unique_ptr<FileSource> proc = open_for_inclusion("/proc/self/status", error);
  ASSERT_NE(proc, nullptr);
  EXPECT_EQ(proc->status().size, 0U);
  std::string delivered(1 << 16, '\0');
  std::size_t count = 0;
  for (std::ptrdiff_t got = 1; got > 0; count += static_cast<std::size_t>(got)) {
    got = proc->read(delivered.data() + count, 7);
    ASSERT_GE(got, 0);
  }
  EXPECT_GT(count, 100U);
}

TEST_F(FilesTest, ADestinationIsReplacedOnlyWhenCommitted) {
  write("page.html", "viejo");
  chmod(path("page.html").c_str(), 0640);
  {
    const std::unique_ptr<Destination> destination = Destination::open(path("page.html"));
    ASSERT_NE(destination, nullptr);
    EXPECT_FALSE(destination->direct());
    ASSERT_TRUE(destination->write("nuevo", 5));
    EXPECT_EQ(read("page.html"), "viejo");  // readers see the old page meanwhile
    EXPECT_EQ(entries(), 2U);
    ASSERT_TRUE(destination->commit());
  }
  EXPECT_EQ(read("page.html"), "nuevo");
  EXPECT_EQ(entries(), 1U);
  struct stat status {};
  ASSERT_EQ(stat(path("page.html").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640U);

  // Not committed: the new file goes, the old page stays; a missing one stays missing.
  for (const std::string name : {"page.html", "new.html"}) {
    {
      const std::unique_ptr<Destination> destination = Destination::open(path(name));
      ASSERT_NE(destination, nullptr);
      ASSERT_TRUE(destination->write("a medias", 8));
    }
    EXPECT_EQ(std::filesystem::exists(path("new.html")), false);
    EXPECT_EQ(read("page.html"), "nuevo");
    EXPECT_EQ(entries(), 1U);
  }
}

TEST_F(FilesTest, WhatIsNoRegularFileIsWrittenDirectly) {
  const std::unique_ptr<Destination> destination = Destination::open("/dev/null");
  ASSERT_NE(destination, nullptr);
  EXPECT_TRUE(destination->direct());
  EXPECT_TRUE(destination->write("x", 1));
  EXPECT_TRUE(destination->commit());

  const std::unique_ptr<Destination> full = Destination::open("/dev/full");
  ASSERT_NE(full, nullptr);
  EXPECT_FALSE(full->write("x", 1));

  std::filesystem::create_directory(path("sub"));
  EXPECT_EQ(Destination::open(path("sub")), nullptr);
  EXPECT_EQ(Destination::open(path("nodir/page.html")), nullptr);
}

}  // namespace
}  // namespace folixa

namespace folixa {
namespace {

// A large source without CR is read where it lies; the same text either way, the CR rules
// applied when it holds a CR, and cut at a Ctrl-Z.
TEST_F(FilesTest, ALargeSourceIsReadWhereItLiesOrThroughTheRules) {
  const std::string lines = [] {
    std::string text;
    while (text.size() < (std::size_t{2} << 20)) text += "<p>una linea de texto</p>\n";
    return text;
  }();
  const struct {
    std::string bytes;
    std::string delivered;
  } cases[] = {
      {lines, lines},
      {lines + "\x1A" + "resto", lines},
      {"\r" + lines + "\r\n", lines + "\n"},
  };
  for (const auto& c : cases) {
    write("big.txt", c.bytes);
    const std::optional<SourceText> source = read_source(path("big.txt"));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->on_disk, static_cast<std::int64_t>(c.bytes.size()));
    EXPECT_TRUE(source->text() == c.delivered);
    EXPECT_FALSE(source->cut_short());
  }
}

// Another program cuts the source short while it is mapped: what is gone reads as zeros, the
// process goes on, and the text says it was cut short.
TEST_F(FilesTest, ASourceCutShortUnderTheRunIsToldNotFatal) {
  const std::string text(std::size_t{4} << 20, 'x');
  write("big.txt", text);
  const std::optional<SourceText> source = read_source(path("big.txt"));
  ASSERT_TRUE(source && source->mapped);
  std::filesystem::resize_file(path("big.txt"), 4096);
  const std::string_view seen = source->text();
  std::size_t zeros = 0;
  for (std::size_t at = 0; at < seen.size(); at += 4096) zeros += seen[at] == '\0' ? 1U : 0U;
  EXPECT_EQ(seen[0], 'x');
  EXPECT_GT(zeros, 0U);
  EXPECT_TRUE(source->cut_short());
}

// Closed standard streams are opened on /dev/null, and stay open: whichever of them were
// closed, each is /dev/null afterwards and the next file opened is none of them.
TEST(PrepareProcess, ClosedStandardStreamsAreOpenedOnNullAndStayOpen) {
  struct stat null_status {};
  ASSERT_EQ(stat("/dev/null", &null_status), 0);
  for (unsigned closed = 1; closed < 8; ++closed) {
    const pid_t child = fork();
    if (child == 0) {
      struct stat before[3] = {};
      for (int fd = 0; fd < 3; ++fd) fstat(fd, &before[fd]);
      for (int fd = 0; fd < 3; ++fd) {
        if ((closed & (1U << fd)) != 0) close(fd);
      }
      if (!prepare_process()) _exit(10);
      for (int fd = 0; fd < 3; ++fd) {
        struct stat now {};
        if (fstat(fd, &now) != 0) _exit(20 + fd);
        const bool was_closed = (closed & (1U << fd)) != 0;
        const bool is_null = S_ISCHR(now.st_mode) && now.st_rdev == null_status.st_rdev;
        if (was_closed && !is_null) _exit(30 + fd);
        if (!was_closed && now.st_ino != before[fd].st_ino) _exit(40 + fd);
      }
      const int next = open("/dev/null", O_RDONLY);
      _exit(next >= 3 ? 0 : 50);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "closed " << closed << ": status " << WEXITSTATUS(status);
  }
}

// A descriptor given a new one closes the one it held, and the one moved from holds none.
TEST(UniqueFdTest, MovedIntoItClosesWhatItHeld) {
  // NOLINTBEGIN(cppcoreguidelines-pro-type-vararg): open and fcntl are system calls
  UniqueFd held(open("/dev/null", O_RDONLY | O_CLOEXEC));
  UniqueFd other(open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int was_held = held.get();
  const int was_other = other.get();
  held = std::move(other);
  EXPECT_EQ(held.get(), was_other);
  EXPECT_EQ(other.get(), -1);  // NOLINT(bugprone-use-after-move): what a move leaves is the point
  errno = 0;
  EXPECT_EQ(fcntl(was_held, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_NE(fcntl(was_other, F_GETFD), -1);
  // NOLINTEND(cppcoreguidelines-pro-type-vararg)
}

// A read at an offset that fails is said at once; only an interrupted one is tried again.
// Reading /proc/self/mem where nothing is mapped fails with EIO. In a child with a time
// limit, so that a read tried for ever ends the test.
int read_where_nothing_is_mapped(const FileSource& memory) {
  alarm(10);
  std::array<char, 16> buffer{};
  errno = 0;
  const std::ptrdiff_t got = memory.read_at(0, buffer.data(), buffer.size());
  return got == -1 && errno == EIO ? 0 : 1;
}

TEST(FileSourceRead, AFailingReadAtAnOffsetIsReturnedNotTriedAgain) {
  const std::unique_ptr<FileSource> memory = FileSource::open("/proc/self/mem");
  ASSERT_TRUE(memory);
  EXPECT_EXIT(std::_Exit(read_where_nothing_is_mapped(*memory)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace folixa

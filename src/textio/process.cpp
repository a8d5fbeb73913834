#include "textio/process.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

namespace folixa {

namespace {

// How far the heap grows at a time, and how much free room at its top it keeps.
constexpr int kHeapStep = 1 << 18;
constexpr int kHeapKept = 4 << 20;

}  // namespace

bool prepare_process() {
  constexpr int kStandardStreams = 3;
  // One look at the three says which are closed (a closed one is "invalid"); where even that
  // look fails (a limit of fewer descriptors), each is asked.
  std::array<pollfd, kStandardStreams> streams{};
  for (int fd = 0; fd < kStandardStreams; ++fd) streams[static_cast<std::size_t>(fd)].fd = fd;
  const bool looked = poll(streams.data(), streams.size(), 0) >= 0;
  // NOLINTBEGIN(cppcoreguidelines-pro-type-vararg): fcntl and open are system calls
  for (int fd = 0; fd < kStandardStreams; ++fd) {
    if (looked && (streams[static_cast<std::size_t>(fd)].revents & POLLNVAL) == 0) continue;
    if (!looked && (fcntl(fd, F_GETFD) != -1 || errno != EBADF)) continue;
    // The lowest free descriptor is this one, since those below it are open.
    const int null = open("/dev/null", O_RDWR | O_NOCTTY);
    if (null < 0) return false;
    if (null != fd) {
      const bool moved = dup2(null, fd) == fd;
      close(null);
      if (!moved) return false;
    }
  }
  // NOLINTEND(cppcoreguidelines-pro-type-vararg)
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
#if defined(M_TOP_PAD) && defined(M_TRIM_THRESHOLD)
  // The memory a run takes and gives back as it goes would move the end of its heap up and
  // down by a few pages at a time, a system call each: it grows by 256 KiB at least, and what
  // is freed at its top is kept up to 4 MiB.
  mallopt(M_TOP_PAD, kHeapStep);
  mallopt(M_TRIM_THRESHOLD, kHeapKept);
#endif
  return true;
}

std::optional<std::uint64_t> system_random() {
  std::uint64_t value = 0;
  if (getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace folixa

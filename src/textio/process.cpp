#include "textio/process.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace folixa {

bool prepare_process() {
  constexpr int kStandardStreams = 3;
  // NOLINTBEGIN(cppcoreguidelines-pro-type-vararg): fcntl and open are system calls
  for (int fd = 0; fd < kStandardStreams; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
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

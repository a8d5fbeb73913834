#include "textio/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>

namespace folixa {

namespace {

// What libstdc++ sets aside for exceptions (its emergency pool: 64 objects of 1 KiB and their
// headers, about 72 KiB on x86-64). When the heap could not give that much before main, it
// cannot give it now either.
constexpr std::size_t kExceptionReserve = std::size_t{72} << 10;

}  // namespace

bool room_for_exceptions() {
  // Not new (std::nothrow): libstdc++ makes it of the new that raises std::bad_alloc, and
  // raising is what cannot be done here.
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc)
  const std::unique_ptr<void, decltype(&std::free)> probe(std::malloc(kExceptionReserve),
                                                          &std::free);
  return probe != nullptr;
}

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

}  // namespace folixa

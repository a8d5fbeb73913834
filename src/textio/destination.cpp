#include "textio/destination.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

namespace folixa {

namespace {

// As many links as the system itself follows in one path before it gives up.
constexpr int kMaxLinks = 40;
// New names are tried until one is free; a clash is as unlikely as a stale file left by a
// run that was killed with the very same process number and clock reading.
constexpr int kMaxAttempts = 100;
// The new file's name is "." + the destination's name + a suffix; the destination's name is
// cut so that the whole stays within the longest name a folder entry holds.
constexpr std::size_t kMaxKeptName = NAME_MAX - 24;
// What a newly created file is given, before the umask takes its share: what fopen gives.
constexpr mode_t kNewFileMode = 0666;

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file that a path leads to, for a destination that does not exist yet: a dangling
// symbolic link names the file to create.
std::string follow_dangling_links(std::string path) {
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length <= 0) return path;
    target.resize(static_cast<std::size_t>(length));
    if (target.front() != '/') target.insert(0, folder_of(path) + "/");
    path = std::move(target);
  }
  return path;
}

// The file that a path to an existing regular file leads to, every link followed.
std::optional<std::string> real_path(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string result(resolved);
  std::free(resolved);  // NOLINT(cppcoreguidelines-no-malloc): realpath allocates with malloc
  return result;
}

std::string unique_suffix(int attempt) {
  constexpr std::uint64_t kSpread = 0x9E3779B97F4A7C15;
  constexpr int kDigits = 8;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t mixed = static_cast<std::uint64_t>(getpid()) * kSpread;
  mixed ^= static_cast<std::uint64_t>(now.tv_nsec) + (static_cast<std::uint64_t>(now.tv_sec) << 30);
  mixed = (mixed ^ static_cast<std::uint64_t>(attempt)) * kSpread;
  mixed ^= mixed >> 29;
  std::string digits;
  for (int i = 0; i < kDigits; ++i, mixed >>= 4) digits += "0123456789abcdef"[mixed & 0xF];
  return digits;
}

// Writes all of `size` bytes, however the system splits them.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

FileIdentity identity_of(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return {};
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace

// NOLINTBEGIN(cppcoreguidelines-pro-type-vararg): open is a system call
std::unique_ptr<Destination> Destination::open(std::string_view path) {
  if (path.find('\0') != std::string_view::npos || path.empty()) return nullptr;
  const std::string name(path);
  std::unique_ptr<Destination> destination(new Destination());

  // Most destinations are no link: the link itself says so, and saves following it.
  struct stat status {};
  const bool link = lstat(name.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
  const bool exists = link ? stat(name.c_str(), &status) == 0 : status.st_mode != 0;
  if (exists && !S_ISREG(status.st_mode)) {
    // A device, a FIFO or a terminal cannot be replaced: it is written as it is. A
    // directory cannot be opened for writing, and is refused here.
    destination->fd_ = UniqueFd(
        ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, kNewFileMode));
    if (!destination->fd_) return nullptr;
    destination->receiving_ = identity_of(destination->fd_.get());
    return destination;
  }

  if (exists) {
    if (link) {
      const std::optional<std::string> resolved = real_path(name);
      if (!resolved) return nullptr;
      destination->final_ = *resolved;
    } else {
      destination->final_ = name;
    }
    // A destination that could not be written to is not replaced either.
    if (faccessat(AT_FDCWD, destination->final_.c_str(), W_OK, AT_EACCESS) != 0) return nullptr;
  } else {
    destination->final_ = follow_dangling_links(name);
  }

  const std::string prefix = folder_of(destination->final_) + "/." +
                             name_of(destination->final_).substr(0, kMaxKeptName) + ".folixa-";
  for (int attempt = 0; attempt < kMaxAttempts && !destination->fd_; ++attempt) {
    std::string candidate = prefix + unique_suffix(attempt);
    destination->fd_ = UniqueFd(::open(
        candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, kNewFileMode));
    if (destination->fd_) {
      destination->temporary_ = std::move(candidate);
    } else if (errno != EEXIST) {
      return nullptr;
    }
  }
  if (!destination->fd_) return nullptr;
  // The old page's permission bits carry over; where the file system keeps none, the new
  // file has what a created one gets.
  if (exists) fchmod(destination->fd_.get(), status.st_mode & 0777);
  destination->receiving_ = identity_of(destination->fd_.get());
  return destination;
}
// NOLINTEND(cppcoreguidelines-pro-type-vararg)

Destination::~Destination() {
  if (committed_ || temporary_.empty()) return;
  fd_.close();
  unlink(temporary_.c_str());
}

bool Destination::write(const char* data, std::size_t size) {
  return fd_ && write_all(fd_.get(), data, size);
}

bool Destination::commit() {
  if (!fd_.close()) return false;
  if (temporary_.empty()) return true;
  if (std::rename(temporary_.c_str(), final_.c_str()) != 0) return false;
  committed_ = true;
  return true;
}

}  // namespace folixa

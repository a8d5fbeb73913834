#include "textio/destination.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

namespace folixa {

namespace {

// As many links as the system itself follows in one path before it gives up.
constexpr int kMaxLinks = 40;
// New names are tried until one is free; a clash is as unlikely as a stale file left by a
// run that was killed with the very same stack address and clock reading.
constexpr int kMaxAttempts = 100;
// The new file's name is "." + the destination's name + a suffix; the destination's name is
// cut so that the whole stays within the longest name a folder entry holds.
constexpr std::size_t kMaxKeptName = NAME_MAX - 24;
// While it is written, the new page is its owner's alone.
constexpr mode_t kPrivateMode = 0600;
// What a created file is given before the umask or a default ACL takes its share: what
// fopen gives.
constexpr mode_t kCreatedFileMode = 0666;
constexpr mode_t kPermissionBits = 0777;
// The block in which a finished page is copied over the old one.
constexpr std::size_t kCopyBlock = std::size_t{1} << 20;

std::string folder_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string name_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A name that a file can have in a folder: not empty (a path ending in "/"), "." or "..".
bool file_name(const std::string& name) {
  return !name.empty() && name != "." && name != "..";
}

// NOLINTBEGIN(cppcoreguidelines-pro-type-vararg): open, openat and fcntl are system calls

// A folder, open for what the run does in it; `at` for a relative path. A folder that may
// be written to but not read is opened for the names in it alone.
UniqueFd open_folder(int at, const std::string& path) {
  UniqueFd folder(openat(at, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder && errno == EACCES) {
    folder = UniqueFd(openat(at, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  return folder;
}

FileIdentity identity_of(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

FileIdentity identity_of(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return {};
  return identity_of(status);
}

// The descriptor that `name` in `folder` stands for, when the folder is the process's own
// list of descriptors (what /dev/fd and /proc/self/fd lead to).
std::optional<int> own_descriptor(int folder, const std::string& name) {
  constexpr std::size_t kMaxDigits = 9;
  if (name.size() > kMaxDigits || name.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const FileIdentity here = identity_of(folder);
  for (const char* own : {"/proc/self/fd", "/proc/thread-self/fd"}) {
    struct stat status {};
    if (stat(own, &status) == 0 && identity_of(status) == here) return std::stoi(name);
  }
  return std::nullopt;
}

// The system's protected-symlinks rule: in a sticky folder that anyone may write to, a link
// is followed only when it belongs to the runner or to the folder's owner.
bool may_follow(int folder, const struct stat& link) {
  struct stat status {};
  if (fstat(folder, &status) != 0) return false;
  const bool shared = (status.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
  return !shared || link.st_uid == geteuid() || link.st_uid == status.st_uid;
}

std::optional<std::string> link_target(int folder, const std::string& name) {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = readlinkat(folder, name.c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<std::size_t>(length) == target.size()) return std::nullopt;
  target.resize(static_cast<std::size_t>(length));
  return target;
}

// The value of extended attribute `name` of an open file; nullopt when it has none.
std::optional<std::string> attribute(int fd, const char* name) {
  for (;;) {
    const ssize_t size = fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return std::nullopt;
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got = fgetxattr(fd, name, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return value;
    }
    if (errno != ERANGE) return std::nullopt;  // ERANGE: it grew meanwhile
  }
}

// An ACL as the kernel stores it (acl(5)): a version word, then entries of a 16-bit tag,
// 16-bit permissions and a 32-bit id, little-endian.
constexpr const char* kAccessAcl = "system.posix_acl_access";
constexpr std::size_t kAclHeader = 4;
constexpr std::size_t kAclEntry = 8;
constexpr unsigned kUserObject = 0x01;
constexpr unsigned kGroupObject = 0x04;
constexpr unsigned kMask = 0x10;
constexpr unsigned kOther = 0x20;

struct AclEntry {
  unsigned tag = 0;
  unsigned permissions = 0;
  std::uint32_t id = 0;
  friend bool operator==(const AclEntry&, const AclEntry&) = default;
};

std::vector<AclEntry> acl_entries(std::string_view acl) {
  std::vector<AclEntry> entries;
  const auto byte = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(acl[at]));
  };
  for (std::size_t at = kAclHeader; at + kAclEntry <= acl.size(); at += kAclEntry) {
    entries.push_back({byte(at) | (byte(at + 1) << 8U), (byte(at + 2) | (byte(at + 3) << 8U)) & 07U,
                       byte(at + 4) | (byte(at + 5) << 8U) | (byte(at + 6) << 16U) |
                           (std::uint32_t{byte(at + 7)} << 24U)});
  }
  return entries;
}

// Whether two access ACLs agree in all that the permission bits do not set: the owner's,
// the mask's and the others' entries follow the bits, which the new page is given from the
// old one before it takes its place (while it is written it is its owner's alone, and its
// mask says so).
bool same_acl_but_mode(std::string_view a, std::string_view b) {
  const auto beyond_mode = [](std::string_view acl) {
    std::vector<AclEntry> entries = acl_entries(acl);
    std::erase_if(entries, [](const AclEntry& entry) {
      return entry.tag == kUserObject || entry.tag == kMask || entry.tag == kOther;
    });
    return entries;
  };
  return a.size() == b.size() && beyond_mode(a) == beyond_mode(b);
}

// Whether every extended attribute of `old_page` (its ACL among them) is on `new_page`
// with the same value: then a rename loses none of them.
bool attributes_carried(int old_page, int new_page) {
  const ssize_t size = flistxattr(old_page, nullptr, 0);
  if (size < 0) return errno == ENOTSUP;
  if (size == 0) return true;
  std::vector<char> names(static_cast<std::size_t>(size));
  const ssize_t got = flistxattr(old_page, names.data(), names.size());
  if (got < 0) return false;
  for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
    const char* name = names.data() + at;
    const std::optional<std::string> value = attribute(old_page, name);
    const std::optional<std::string> carried = attribute(new_page, name);
    if (value && std::strcmp(name, kAccessAcl) == 0) {
      if (!carried || !same_acl_but_mode(*value, *carried)) return false;
    } else if (value && value != carried) {
      return false;
    }
    at += std::strlen(name) + 1;
  }
  return true;
}

// The permission bits that a folder's default ACL gives a file created there (acl(5)): its
// owner, group-class and other entries, each within what fopen asks for. The umask does not
// count then.
std::optional<mode_t> default_acl_mode(int folder) {
  constexpr const char* kDefaultAcl = "system.posix_acl_default";
  std::optional<std::string> acl = attribute(folder, kDefaultAcl);
  if (!acl && errno == EBADF) {
    // A folder open for its names alone has its attributes read through its path.
    const std::string path = "/proc/self/fd/" + std::to_string(folder);
    std::array<char, 4096> value{};
    const ssize_t got = getxattr(path.c_str(), kDefaultAcl, value.data(), value.size());
    if (got > 0) acl = std::string(value.data(), static_cast<std::size_t>(got));
  }
  if (!acl || acl->size() < kAclHeader) return std::nullopt;
  unsigned owner = 0;
  unsigned group = 0;
  unsigned other = 0;
  std::optional<unsigned> mask;
  for (const AclEntry& entry : acl_entries(*acl)) {
    if (entry.tag == kUserObject) owner = entry.permissions;
    if (entry.tag == kGroupObject) group = entry.permissions;
    if (entry.tag == kMask) mask = entry.permissions;
    if (entry.tag == kOther) other = entry.permissions;
  }
  const unsigned group_class = mask.value_or(group);
  return static_cast<mode_t>(((owner << 6U) | (group_class << 3U) | other) & kCreatedFileMode);
}

// What a file created in `folder` gets: the default ACL's share, or the umask's.
mode_t created_file_mode(int folder) {
  const mode_t mask = umask(0);
  umask(mask);
  if (const std::optional<mode_t> mode = default_acl_mode(folder)) return *mode;
  return kCreatedFileMode & ~mask;
}

std::string unique_suffix(int attempt) {
  constexpr std::uint64_t kSpread = 0x9E3779B97F4A7C15;
  constexpr int kDigits = 8;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // What tells two runs started at once apart: the place the system chose, at random, for
  // this process's stack (no system call, where its number would cost one).
  const int here = 0;
  std::uint64_t mixed =
      static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&here)) * kSpread;
  mixed ^= static_cast<std::uint64_t>(now.tv_nsec) + (static_cast<std::uint64_t>(now.tv_sec) << 30);
  mixed = (mixed ^ static_cast<std::uint64_t>(attempt)) * kSpread;
  mixed ^= mixed >> 29;
  std::string digits;
  for (int i = 0; i < kDigits; ++i, mixed >>= 4) digits += "0123456789abcdef"[mixed & 0xF];
  return digits;
}

}  // namespace

std::unique_ptr<Destination> Destination::open(std::string_view path) {
  if (path.find('\0') != std::string_view::npos || path.empty()) return nullptr;
  std::unique_ptr<Destination> destination(new Destination());
  Destination& d = *destination;
  d.folder_ = open_folder(AT_FDCWD, folder_of(path));
  d.name_ = name_of(path);
  if (!d.folder_) return nullptr;

  // Links are followed here, one at a time, each as the system would allow it. Most
  // destinations are no link: one look at the name says so.
  struct stat status {};
  bool exists = false;
  for (int hops = 0;; ++hops) {
    if (!file_name(d.name_)) return nullptr;
    if (fstatat(d.folder_.get(), d.name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return nullptr;
      break;
    }
    if (!S_ISLNK(status.st_mode)) {
      exists = true;
      break;
    }
    if (hops == kMaxLinks) return nullptr;
    if (const std::optional<int> own = own_descriptor(d.folder_.get(), d.name_)) {
      // Written through as it was opened: never opened anew, emptied or replaced.
      const int flags = fcntl(*own, F_GETFL);
      if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return nullptr;
      d.fd_ = UniqueFd(fcntl(*own, F_DUPFD_CLOEXEC, 0));
      if (!d.fd_) return nullptr;
      d.receiving_ = identity_of(d.fd_.get());
      d.found_ = d.receiving_;
      return destination;
    }
    if (!may_follow(d.folder_.get(), status)) return nullptr;
    const std::optional<std::string> target = link_target(d.folder_.get(), d.name_);
    if (!target) return nullptr;
    d.folder_ =
        open_folder(target->front() == '/' ? AT_FDCWD : d.folder_.get(), folder_of(*target));
    d.name_ = name_of(*target);
    if (!d.folder_) return nullptr;
  }

  if (exists && !S_ISREG(status.st_mode)) {
    // A device, a FIFO or a terminal cannot be replaced: it is written as it is. A
    // directory cannot be opened for writing, and is refused here.
    d.fd_ = UniqueFd(openat(d.folder_.get(), d.name_.c_str(),
                            O_WRONLY | O_TRUNC | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (!d.fd_) return nullptr;
    d.receiving_ = identity_of(d.fd_.get());
    d.found_ = d.receiving_;
    return destination;
  }
  if (!exists) return d.create_beside(nullptr) ? std::move(destination) : nullptr;

  // A destination that could not be written to is not replaced either. Opened without
  // waiting, should it have become a FIFO since it was looked at.
  d.in_place_ = UniqueFd(openat(d.folder_.get(), d.name_.c_str(),
                                O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
  if (!d.in_place_ || fstat(d.in_place_.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return nullptr;
  }
  d.found_ = identity_of(status);
  return d.create_beside(&status) ? std::move(destination) : nullptr;
}

// Creates the new file in the destination's folder and decides how it will take the
// place of `existing`, the old page when there is one.
bool Destination::create_beside(const struct stat* existing) {
  const std::string prefix = "." + name_.substr(0, kMaxKeptName) + std::string(kTemporaryMark);
  for (int attempt = 0; attempt < kMaxAttempts && !fd_; ++attempt) {
    std::string candidate = prefix + unique_suffix(attempt);
    const EndingSignalsHeld held;
    fd_ = UniqueFd(openat(folder_.get(), candidate.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, kPrivateMode));
    if (fd_) {
      temporary_ = std::move(candidate);
      removed_on_signal_.arm(folder_.get(), temporary_);
    } else if (errno != EEXIST) {
      return false;
    }
  }
  struct stat created {};
  if (!fd_ || fstat(fd_.get(), &created) != 0) return false;
  receiving_ = identity_of(created);
  if (existing == nullptr) {
    mode_ = created_file_mode(folder_.get());
    return true;
  }
  mode_ = existing->st_mode & kPermissionBits;
  const bool owner_kept =
      (created.st_uid == existing->st_uid && created.st_gid == existing->st_gid) ||
      fchown(fd_.get(), existing->st_uid, existing->st_gid) == 0;
  const bool renamed =
      existing->st_nlink == 1 && owner_kept && attributes_carried(in_place_.get(), fd_.get());
  if (renamed) in_place_.close();
  return true;
}
// NOLINTEND(cppcoreguidelines-pro-type-vararg)

void Destination::remove_temporary() {
  const EndingSignalsHeld held;
  unlinkat(folder_.get(), temporary_.c_str(), 0);
  removed_on_signal_.disarm();
}

bool Destination::rename_over() {
  // The page is complete: only now may others read it, as they could the old one. Where
  // the file system keeps no permission bits, it has what a created file gets.
  fchmod(fd_.get(), mode_);
  if (!fd_.close()) return false;
  // No signal is held for the rename: one that comes before it removes the new file, as at
  // any time while the page was written, and one that comes after finds no file of that name.
  if (renameat(folder_.get(), temporary_.c_str(), folder_.get(), name_.c_str()) != 0) return false;
  committed_ = true;
  removed_on_signal_.disarm();
  return true;
}

// The old page keeps its inode, and with it its other names, owner, group and attributes.
// Room for the new one is asked for first, so that a full disk is found before the old page
// is touched; an ending signal waits until the copy is done.
bool Destination::copy_over() {
  struct stat status {};
  if (fstat(fd_.get(), &status) != 0) return false;
  const auto size = static_cast<std::size_t>(status.st_size);
  const EndingSignalsHeld held;
  if (size > 0 && fallocate(in_place_.get(), FALLOC_FL_KEEP_SIZE, 0, status.st_size) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS) {
    return false;
  }
  const auto block = std::make_unique_for_overwrite<char[]>(kCopyBlock);
  DescriptorSink old_page(in_place_.get());
  for (std::size_t done = 0; done < size;) {
    const ssize_t got =
        pread(fd_.get(), block.get(), std::min(kCopyBlock, size - done), static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || !old_page.write(block.get(), static_cast<std::size_t>(got))) return false;
    done += static_cast<std::size_t>(got);
  }
  if (ftruncate(in_place_.get(), status.st_size) != 0 || !in_place_.close()) return false;
  fd_.close();
  remove_temporary();
  committed_ = true;
  return true;
}

}  // namespace folixa

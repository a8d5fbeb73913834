// Files on disk through the POSIX system calls: descriptors, stat, mmap.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "textio/files.h"

namespace folixa {

namespace {

// Paths travel as C strings: a name with a NUL inside would silently open another file.
bool usable_path(std::string_view path) {
  return path.find('\0') == std::string_view::npos;
}

// What `status`, as the system gave it, says.
FileStatus describe(const struct stat& status) {
  FileStatus result;
  result.identity = {static_cast<std::uint64_t>(status.st_dev),
                     static_cast<std::uint64_t>(status.st_ino)};
  result.regular = S_ISREG(status.st_mode);
  result.folder = S_ISDIR(status.st_mode);
  result.size = static_cast<std::uint64_t>(status.st_size);
  constexpr std::int64_t kNanoseconds = 1'000'000'000;
  result.modified =
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * kNanoseconds + status.st_mtim.tv_nsec;
  result.changed =
      static_cast<std::int64_t>(status.st_ctim.tv_sec) * kNanoseconds + status.st_ctim.tv_nsec;
  return result;
}

// The mapping that a bus error may come from: a run maps one source at a time.
struct Guarded {
  char* base = nullptr;
  std::size_t size = 0;
  volatile std::sig_atomic_t cut = 0;
  struct sigaction previous {};
};
Guarded guarded;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): a signal handler's
                  // only way in

// A page of the mapping past the file's new end: from there on the mapping becomes zeros,
// and the text is known to be cut short. Any other bus error ends the process as it would.
void on_bus_error(int signal, siginfo_t* info, void* /*context*/) {
  char* const at = static_cast<char*>(info->si_addr);
  if (guarded.base != nullptr && at >= guarded.base && at < guarded.base + guarded.size) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    char* const from = guarded.base + ((at - guarded.base) / static_cast<std::ptrdiff_t>(page)) *
                                          static_cast<std::ptrdiff_t>(page);
    const auto length = static_cast<std::size_t>(guarded.base + guarded.size - from);
    if (mmap(from, length, PROT_READ, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) !=
        MAP_FAILED) {
      guarded.cut = 1;
      return;
    }
  }
  std::signal(signal, SIG_DFL);
}

}  // namespace

std::unique_ptr<MappedFile> MappedFile::map(const FileSource& file) {
  if (guarded.base != nullptr) return nullptr;
  const auto size = static_cast<std::size_t>(file.status().size);
  void* base = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file.descriptor(), 0);
  if (base == MAP_FAILED) return nullptr;
  struct sigaction handler {};
  handler.sa_sigaction = on_bus_error;
  handler.sa_flags = SA_SIGINFO;
  sigemptyset(&handler.sa_mask);
  if (sigaction(SIGBUS, &handler, &guarded.previous) != 0) {
    munmap(base, size);
    return nullptr;
  }
  guarded.base = static_cast<char*>(base);
  guarded.size = size;
  guarded.cut = 0;
  return std::unique_ptr<MappedFile>(new MappedFile(static_cast<char*>(base), size));
}

MappedFile::~MappedFile() {
  munmap(base_, size_);
  sigaction(SIGBUS, &guarded.previous, nullptr);
  guarded.base = nullptr;
}

// A member all the same: it speaks of this mapping, the one there is.
bool MappedFile::cut_short() const {  // NOLINT(readability-convert-member-functions-to-static)
  return guarded.cut != 0;
}

void TextFree::operator()(char* block) const {
  std::free(block);  // NOLINT(cppcoreguidelines-no-malloc): allocate_text takes it from malloc
}

// The size of the pages that large blocks ask for.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

void ask_for_huge_pages(void* block, std::size_t size) {
  const auto begin = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + size) & ~(kHugePage - 1);
  if (last > first) {
    madvise(reinterpret_cast<void*>(first),  // NOLINT(performance-no-int-to-ptr)
            last - first, MADV_HUGEPAGE);
  }
}

TextBlock allocate_text(std::size_t size) {
  void* block = nullptr;
  if (size >= 2 * kHugePage) {
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    block = std::aligned_alloc(kHugePage, rounded);
    if (block != nullptr) ask_for_huge_pages(block, rounded);
  } else {
    block = std::malloc(size);  // NOLINT(cppcoreguidelines-no-malloc)
  }
  if (block == nullptr) throw std::bad_alloc();
  return TextBlock(static_cast<char*>(block));
}

bool FileSource::unchanged() const {
  struct stat status {};
  return fstat(fd_.get(), &status) == 0 && same_version(describe(status), status_);
}

std::optional<FileStatus> status_of(std::string_view path) {
  struct stat status {};
  if (!usable_path(path) || stat(std::string(path).c_str(), &status) != 0) return std::nullopt;
  return describe(status);
}

std::ptrdiff_t DescriptorSource::read(char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t count = ::read(fd_, buffer, capacity);
    if (count >= 0 || errno != EINTR) return count;
  }
}

bool DescriptorSink::write(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t count = ::write(fd_, data, size);
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += count;
    size -= static_cast<std::size_t>(count);
  }
  return true;
}

bool UniqueFd::close() {
  if (fd_ < 0) return true;
  // The descriptor is gone after close whatever it returns, EINTR included.
  const bool stored = ::close(std::exchange(fd_, -1)) == 0;
  return stored;
}

std::unique_ptr<FileSource> FileSource::open(std::string_view path, int* error) {
  const auto refuse = [error](int reason) {
    if (error != nullptr) *error = reason;
    return nullptr;
  };
  if (!usable_path(path)) return refuse(EINVAL);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is a system call
  UniqueFd fd(::open(std::string(path).c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
  if (!fd) return refuse(errno);
  // One fstat of the open file tells what it is: a directory, its identity, its size.
  struct stat status {};
  if (fstat(fd.get(), &status) != 0) return refuse(errno);
  if (S_ISDIR(status.st_mode)) return refuse(EISDIR);
  return std::unique_ptr<FileSource>(new FileSource(std::move(fd), describe(status)));
}

std::unique_ptr<FileSource> open_for_inclusion(std::string_view path, int& error) {
  const auto refuse = [&error](int reason) {
    error = reason;
    return nullptr;
  };
  const auto kind = [](const struct stat& status) {
    if (S_ISREG(status.st_mode)) return 0;
    return S_ISDIR(status.st_mode) ? EISDIR : ENODEV;
  };
  if (!usable_path(path)) return refuse(EINVAL);
  const std::string name(path);
  // Opening a device can act on it; what is not a regular file is refused before.
  struct stat status {};
  if (stat(name.c_str(), &status) != 0) return refuse(errno);
  if (const int reason = kind(status); reason != 0) return refuse(reason);
  // The path may have been replaced since: the open must not wait for a FIFO's writer,
  // and what it opened is asked again.
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is a system call
  UniqueFd fd(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return refuse(errno);
  if (fstat(fd.get(), &status) != 0) return refuse(errno);
  if (const int reason = kind(status); reason != 0) return refuse(reason);
  // On a regular file O_NONBLOCK changes nothing: it stays.
  return std::unique_ptr<FileSource>(new FileSource(std::move(fd), describe(status)));
}

std::ptrdiff_t FileSource::read_at(std::uint64_t offset, char* buffer, std::size_t capacity) const {
  for (;;) {
    const ssize_t count = pread(fd_.get(), buffer, capacity, static_cast<off_t>(offset));
    if (count >= 0 || errno != EINTR) return count;
  }
}

bool is_link(std::string_view path) {
  struct stat status {};
  return usable_path(path) && lstat(std::string(path).c_str(), &status) == 0 &&
         S_ISLNK(status.st_mode);
}

namespace {

// Owns a folder's open listing and closes it on scope exit.
struct FolderCloser {
  void operator()(DIR* folder) const { closedir(folder); }
};
using UniqueDir = std::unique_ptr<DIR, FolderCloser>;

}  // namespace

std::optional<std::vector<std::string>> folder_names(std::string_view path) {
  if (!usable_path(path)) return std::nullopt;
  const UniqueDir entries(opendir(std::string(path).c_str()));
  if (!entries) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(entries.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

std::optional<std::string> real_path(std::string_view path) {
  struct FreeDeleter {
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): realpath allocates with malloc
    void operator()(char* p) const { std::free(p); }
  };
  if (!usable_path(path)) return std::nullopt;
  const std::unique_ptr<char, FreeDeleter> resolved(realpath(std::string(path).c_str(), nullptr));
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

bool ConsoleSink::write(const char* data, std::size_t size) {
  std::fwrite(data, 1, size, stream_);
  return true;
}

bool is_absolute_path(std::string_view path) {
  return path.starts_with('/');
}

}  // namespace folixa

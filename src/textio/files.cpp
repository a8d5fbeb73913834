#include "textio/files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "textio/text_reader.h"

namespace folixa {

namespace {

// Paths travel as C strings: a name with a NUL inside would silently open another file.
bool usable_path(std::string_view path) {
  return path.find('\0') == std::string_view::npos;
}

// Drops every CR and ends the text at the first Ctrl-Z, in place; returns the new length
// and tells whether a Ctrl-Z ended it.
std::size_t apply_rules(char* text, std::size_t size, bool& ended) {
  const void* stop = std::memchr(text, kEndOfText, size);
  ended = stop != nullptr;
  if (ended) size = static_cast<std::size_t>(static_cast<const char*>(stop) - text);
  char* cr = static_cast<char*>(std::memchr(text, kCarriageReturn, size));
  if (cr == nullptr) return size;
  char* out = cr;
  const char* in = cr + 1;
  const char* const end = text + size;
  while (in < end) {
    const auto* next = static_cast<const char*>(
        std::memchr(in, kCarriageReturn, static_cast<std::size_t>(end - in)));
    const char* run_end = next != nullptr ? next : end;
    const auto run = static_cast<std::size_t>(run_end - in);
    std::memmove(out, in, run);
    out += run;
    in = run_end + 1;
  }
  return static_cast<std::size_t>(out - text);
}

// Pipes and terminals have no length on disk: gather them in growing blocks.
std::optional<SourceText> read_unsized(FileSource& file) {
  constexpr std::size_t kFirstBlock = std::size_t{64} * 1024;
  std::size_t capacity = kFirstBlock;
  TextBlock bytes = allocate_text(capacity + 1);
  std::size_t size = 0;
  for (;;) {
    if (size == capacity) {
      TextBlock larger = allocate_text(capacity * 2 + 1);
      std::memcpy(larger.get(), bytes.get(), size);
      bytes = std::move(larger);
      capacity *= 2;
    }
    const std::ptrdiff_t count = file.read(bytes.get() + size, capacity - size);
    if (count < 0) return std::nullopt;
    if (count == 0) break;
    size += static_cast<std::size_t>(count);
  }
  SourceText source;
  source.on_disk = static_cast<std::int64_t>(size);
  source.delivered = static_cast<std::int64_t>(apply_source_rules(bytes.get(), size));
  source.bytes = std::move(bytes);
  return source;
}

// A regular file, up to its length on disk, read in blocks with the text rules applied to
// each while it is still in the cache; the first Ctrl-Z ends the text, and the reading.
std::optional<SourceText> read_sized(FileSource& file) {
  const std::uint64_t length = file.status().size;
  SourceText source;
  source.on_disk = static_cast<std::int64_t>(length);
  source.bytes = allocate_text(length + 1);
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  char* const text = source.bytes.get();
  std::uint64_t consumed = 0;
  std::size_t delivered = 0;
  while (consumed < length) {
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, length - consumed));
    std::size_t count = 0;
    while (count < wanted) {
      const std::ptrdiff_t got = file.read(text + delivered + count, wanted - count);
      if (got < 0) return std::nullopt;
      if (got == 0) break;
      count += static_cast<std::size_t>(got);
    }
    consumed += count;
    bool ended = false;
    delivered += apply_rules(text + delivered, count, ended);
    if (ended || count < wanted) break;
  }
  source.delivered = static_cast<std::int64_t>(delivered);
  return source;
}

// A source this large is mapped rather than read, when it holds no CR before its end:
// reading it would first have the system clear as many fresh pages of memory.
constexpr std::uint64_t kMappedSource = std::uint64_t{1} << 20;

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

// A large regular source with no CR before its first Ctrl-Z (or its end) needs no change:
// it is expanded where it lies.
std::optional<SourceText> map_source(std::unique_ptr<FileSource>& file) {
  if (!file->status().regular || file->status().size < kMappedSource) return std::nullopt;
  std::unique_ptr<MappedFile> mapped = MappedFile::map(*file);
  if (!mapped) return std::nullopt;
  const char* const text = mapped->data();
  const char* const special = first_cr_or_end_of_text(text, text + mapped->size());
  if (special != text + mapped->size() && *special == kCarriageReturn) return std::nullopt;
  const auto delivered = static_cast<std::size_t>(special - text);
  SourceText source;
  source.on_disk = static_cast<std::int64_t>(mapped->size());
  source.delivered = static_cast<std::int64_t>(delivered);
  source.mapped = std::move(mapped);
  source.mapped_file = std::move(file);
  return source;
}

}  // namespace

FileStatus describe(const struct stat& status) {
  FileStatus result;
  result.identity = {static_cast<std::uint64_t>(status.st_dev),
                     static_cast<std::uint64_t>(status.st_ino)};
  result.regular = S_ISREG(status.st_mode);
  result.size = static_cast<std::uint64_t>(status.st_size);
  constexpr std::int64_t kNanoseconds = 1'000'000'000;
  result.modified =
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * kNanoseconds + status.st_mtim.tv_nsec;
  result.changed =
      static_cast<std::int64_t>(status.st_ctim.tv_sec) * kNanoseconds + status.st_ctim.tv_nsec;
  return result;
}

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

TextBlock allocate_text(std::size_t size) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  void* block = nullptr;
  if (size >= 2 * kHugePage) {
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    block = std::aligned_alloc(kHugePage, rounded);
    if (block != nullptr) madvise(block, rounded, MADV_HUGEPAGE);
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

std::optional<FileIdentity> identify(std::string_view path) {
  const std::optional<FileStatus> status = status_of(path);
  if (!status) return std::nullopt;
  return status->identity;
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

bool read_to_end(ByteSource& source, std::string& bytes, std::size_t limit) {
  constexpr std::size_t kBlock = std::size_t{64} << 10;
  while (bytes.size() <= limit) {
    const std::size_t had = bytes.size();
    bytes.resize(had + kBlock);
    errno = 0;
    const std::ptrdiff_t got = source.read(bytes.data() + had, kBlock);
    bytes.resize(had + static_cast<std::size_t>(std::max<std::ptrdiff_t>(got, 0)));
    if (got < 0) {
      if (errno == 0) errno = EIO;
      return false;
    }
    if (got == 0) break;
  }
  return true;
}

bool read_prefix(ByteSource& source, std::string& bytes, std::size_t limit) {
  const std::size_t had = bytes.size();
  bytes.resize(had + limit);
  std::size_t size = 0;
  while (size < limit) {
    errno = 0;
    const std::ptrdiff_t got = source.read(bytes.data() + had + size, limit - size);
    if (got < 0) {
      bytes.resize(had + size);
      if (errno == 0) errno = EIO;
      return false;
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  bytes.resize(had + size);
  return true;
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

std::ptrdiff_t FileSource::read(char* buffer, std::size_t capacity) {
  if (at_end_ || capacity == 0) return 0;
  ssize_t count = 0;
  do {
    count = ::read(fd_.get(), buffer, capacity);
  } while (count < 0 && errno == EINTR);
  if (count < 0) return -1;
  position_ += static_cast<std::uint64_t>(count);
  // A short read that reaches the size the file reported is its end, and no further system
  // call is needed to learn it. Files that report no size (those of /proc) and files that
  // grew are read until the system delivers nothing.
  if (count == 0 || (static_cast<std::size_t>(count) < capacity && status_.size > 0 &&
                     position_ >= status_.size)) {
    at_end_ = true;
  }
  return count;
}

bool ConsoleSink::write(const char* data, std::size_t size) {
  std::fwrite(data, 1, size, stream_);
  return true;
}

std::size_t apply_source_rules(char* text, std::size_t size) {
  bool ended = false;
  return apply_rules(text, size, ended);
}

std::optional<SourceText> read_source(std::string_view path, int* error) {
  std::unique_ptr<FileSource> file = FileSource::open(path, error);
  if (!file) return std::nullopt;
  if (std::optional<SourceText> in_place = map_source(file)) return in_place;
  // A regular file that reports no size, as those of /proc do, is read to its end like a pipe.
  const bool sized = file->status().regular && file->status().size > 0;
  errno = 0;
  std::optional<SourceText> source = sized ? read_sized(*file) : read_unsized(*file);
  if (!source && error != nullptr) *error = errno == 0 ? EIO : errno;
  // Read in blocks, a file that another program writes to meanwhile would give a text that
  // mixes two versions of it.
  if (source && sized && !file->unchanged()) {
    if (error != nullptr) *error = ESTALE;
    return std::nullopt;
  }
  return source;
}

}  // namespace folixa

#include "textio/files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "textio/text_reader.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace folixa {

namespace {

// Paths travel as C strings: a name with a NUL inside would silently open another file.
bool usable_path(std::string_view path) {
  return path.find('\0') == std::string_view::npos;
}

FileStatus describe(const struct stat& status) {
  const auto nanoseconds = [](const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
  };
  FileStatus result;
  result.identity = {static_cast<std::uint64_t>(status.st_dev),
                     static_cast<std::uint64_t>(status.st_ino)};
  result.regular = S_ISREG(status.st_mode);
  result.directory = S_ISDIR(status.st_mode);
  result.size = static_cast<std::uint64_t>(status.st_size);
  result.modified_ns = nanoseconds(status.st_mtim);
  result.changed_ns = nanoseconds(status.st_ctim);
  return result;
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

FileHandle open_file(std::string_view path, const char* mode) {
  if (!usable_path(path)) return nullptr;
  FileHandle file(std::fopen(std::string(path).c_str(), mode));
  // Blocks are large and already buffered by the text streams; a second buffer would
  // only copy them again.
  if (file) std::setvbuf(file.get(), nullptr, _IONBF, 0);
  return file;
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

}  // namespace

void TextFree::operator()(char* block) const {
  std::free(block);  // NOLINT(cppcoreguidelines-no-malloc): allocate_text takes it from malloc
}

TextBlock allocate_text(std::size_t size) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  void* block = nullptr;
  if (size >= 2 * kHugePage) {
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    block = std::aligned_alloc(kHugePage, rounded);
#if defined(__linux__)
    if (block != nullptr) madvise(block, rounded, MADV_HUGEPAGE);
#endif
  } else {
    block = std::malloc(size);  // NOLINT(cppcoreguidelines-no-malloc)
  }
  if (block == nullptr) throw std::bad_alloc();
  return TextBlock(static_cast<char*>(block));
}

std::optional<FileStatus> file_status(std::string_view path) {
  struct stat status {};
  if (!usable_path(path) || stat(std::string(path).c_str(), &status) != 0) return std::nullopt;
  return describe(status);
}

std::optional<FileIdentity> identify(std::string_view path) {
  const std::optional<FileStatus> status = file_status(path);
  if (!status) return std::nullopt;
  return status->identity;
}

std::unique_ptr<FileSource> FileSource::open(std::string_view path, int* error) {
  const auto refuse = [error](int reason) {
    if (error != nullptr) *error = reason;
    return nullptr;
  };
  if (!usable_path(path)) return refuse(EINVAL);
  FileHandle file = open_file(path, "rb");
  if (!file) return refuse(errno);
  // One fstat of the open file tells what it is: a directory, its identity, its size.
  struct stat status {};
  if (fstat(fileno(file.get()), &status) != 0) return refuse(errno);
  if (S_ISDIR(status.st_mode)) return refuse(EISDIR);
  return std::unique_ptr<FileSource>(new FileSource(std::move(file), describe(status)));
}

std::unique_ptr<FileSource> open_for_inclusion(std::string_view path, int& error) {
  return FileSource::open(path, &error);
}

std::ptrdiff_t FileSource::read(char* buffer, std::size_t capacity) {
  // After a short read the end is known: no further system call to learn it again.
  if (std::feof(file_.get()) != 0) return 0;
  const std::size_t count = std::fread(buffer, 1, capacity, file_.get());
  if (count == 0 && std::ferror(file_.get()) != 0) return -1;
  return static_cast<std::ptrdiff_t>(count);
}

std::unique_ptr<FileSink> FileSink::create(std::string_view path) {
  // A directory cannot be opened for writing: fopen refuses it.
  FileHandle file = open_file(path, "wb");
  if (!file) return nullptr;
  return std::unique_ptr<FileSink>(new FileSink(std::move(file)));
}

bool FileSink::write(const char* data, std::size_t size) {
  return file_ && std::fwrite(data, 1, size, file_.get()) == size;
}

bool FileSink::close() {
  if (!file_) return true;
  return std::fclose(file_.release()) == 0;
}

bool ConsoleSink::write(const char* data, std::size_t size) {
  std::fwrite(data, 1, size, stream_);
  return true;
}

std::size_t apply_source_rules(char* text, std::size_t size) {
  bool ended = false;
  return apply_rules(text, size, ended);
}

std::optional<SourceText> read_source(std::string_view path) {
  const std::unique_ptr<FileSource> file = FileSource::open(path);
  if (!file) return std::nullopt;
  return file->status().regular ? read_sized(*file) : read_unsized(*file);
}

}  // namespace folixa

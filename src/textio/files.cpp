#include "textio/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "textio/text_reader.h"

namespace folixa {

namespace {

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

std::optional<FileIdentity> identify(std::string_view path) {
  const std::optional<FileStatus> status = status_of(path);
  if (!status) return std::nullopt;
  return status->identity;
}

bool read_to_end(ByteSource& source, std::string& bytes, std::size_t limit) {
  constexpr std::size_t kBlock = std::size_t{64} << 10;
  // Room for what the source expects to deliver and a byte more, which finds its end; then,
  // after a short read, the room that is left, and only after a full one a new block: a
  // small file costs no large buffer, nor any memory set to zero that it never fills.
  std::size_t room = source.size_hint() > 0 ? std::min(source.size_hint(), limit) + 1 : kBlock;
  while (bytes.size() <= limit) {
    const std::size_t had = bytes.size();
    bytes.resize(had + room);
    errno = 0;
    const std::ptrdiff_t got = source.read(bytes.data() + had, room);
    bytes.resize(had + static_cast<std::size_t>(std::max<std::ptrdiff_t>(got, 0)));
    if (got < 0) {
      if (errno == 0) errno = EIO;
      return false;
    }
    if (got == 0) break;
    room = static_cast<std::size_t>(got) < room ? room - static_cast<std::size_t>(got) : kBlock;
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

std::ptrdiff_t FileSource::read(char* buffer, std::size_t capacity) {
  if (at_end_ || capacity == 0) return 0;
  const std::ptrdiff_t count = DescriptorSource(fd_.get()).read(buffer, capacity);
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
    if (error != nullptr) *error = kFileChanged;
    return std::nullopt;
  }
  return source;
}

}  // namespace folixa

// Files on disk, opened in binary mode: the text-stream rules live above them.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "textio/byte_stream.h"

namespace folixa {

// Owns a file descriptor and closes it on scope exit.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  [[nodiscard]] int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes the descriptor now; false when the system reports that the last bytes written
  // could not be stored.
  bool close();

 private:
  void reset() { close(); }
  int fd_ = -1;
};

// The errno value that tells that a file changed while it was read: ESTALE, which the C
// runtime of Windows lacks, where a value of no other error stands for it.
#ifdef ESTALE
inline constexpr int kFileChanged = ESTALE;
#else
inline constexpr int kFileChanged = 0x7E57;
#endif

// Which file a path or an open file is: its device and inode (on Windows, the volume's serial
// number and the file's index on it).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file `path` names, if it exists.
std::optional<FileIdentity> identify(std::string_view path);

// What the file system says of an open file.
struct FileStatus {
  FileIdentity identity;
  bool regular = false;
  bool folder = false;
  std::uint64_t size = 0;
  // The last change of its contents and of its status, in nanoseconds since 1970: a file
  // that another program writes to shows it in either.
  std::int64_t modified = 0;
  std::int64_t changed = 0;
};

// What the file `path` names says of itself, links followed; nothing when it does not exist.
std::optional<FileStatus> status_of(std::string_view path);
// Whether `path` names a symbolic link (on Windows, any reparse point, junctions among them).
bool is_link(std::string_view path);
// The path of the entry `name` of the folder `folder`.
inline std::string path_in(std::string_view folder, std::string_view name) {
  std::string path(folder);
  path += '/';
  path += name;
  return path;
}
// Whether `path` names a file whatever folder a program runs in (on Windows, also from a
// drive, "C:/x", or a share).
bool is_absolute_path(std::string_view path);
// The file that `name`, given to a run in `folder`, names: `name` itself when it is absolute
// or no folder is given (the working directory), else `name` in `folder`.
inline std::string path_for_run_in(std::string_view folder, std::string_view name) {
  if (folder.empty() || is_absolute_path(name)) return std::string(name);
  return path_in(folder, name);
}
// The names in the folder `path`, "." and ".." left out, in no order; nothing when it cannot
// be read.
std::optional<std::vector<std::string>> folder_names(std::string_view path);
// The absolute path of the file that `path` names, every link followed, with "/" between its
// names (on Windows from its drive, "C:/sitio/salida", or its share, "//host/share/sitio");
// nothing when it does not exist.
std::optional<std::string> real_path(std::string_view path);
// Whether two looks at files found the same version of the same file: the same file, of the
// same size and times.
inline bool same_version(const FileStatus& a, const FileStatus& b) {
  return a.identity == b.identity && a.size == b.size && a.modified == b.modified &&
         a.changed == b.changed;
}

// Reads from a descriptor that someone else owns, such as standard input.
class DescriptorSource final : public ByteSource {
 public:
  explicit DescriptorSource(int fd) : fd_(fd) {}
  std::ptrdiff_t read(char* buffer, std::size_t capacity) override;

 private:
  int fd_;
};

// Writes to a descriptor that someone else owns, such as standard output, all of each block
// however the system splits it; false when the system refuses it.
class DescriptorSink final : public ByteSink {
 public:
  explicit DescriptorSink(int fd) : fd_(fd) {}
  bool write(const char* data, std::size_t size) override;

 private:
  int fd_;
};

// A file open for reading. Every read goes to the system: the text streams above buffer.
class FileSource final : public ByteSource {
 public:
  // Null when the path cannot be opened, names a directory or holds a NUL byte; then
  // `error`, when given, receives the reason as an errno value.
  static std::unique_ptr<FileSource> open(std::string_view path, int* error = nullptr);
  // Reads to the file's real end, whatever size it reports; -1 on a read error.
  std::ptrdiff_t read(char* buffer, std::size_t capacity) override;
  // Reads up to `capacity` bytes from `offset` on, without moving on: several threads may read
  // the one file at once. 0 at the end, -1 on a read error.
  std::ptrdiff_t read_at(std::uint64_t offset, char* buffer, std::size_t capacity) const;
  // What the open file is, as the file system said when it was opened.
  [[nodiscard]] const FileStatus& status() const { return status_; }
  [[nodiscard]] int descriptor() const { return fd_.get(); }
  [[nodiscard]] std::size_t size_hint() const override {
    return status_.regular ? static_cast<std::size_t>(status_.size) : 0;
  }
  // Whether the file still has the size and the times it had when it was opened: no other
  // program has written to it or cut it short since.
  [[nodiscard]] bool unchanged() const;

 private:
  friend std::unique_ptr<FileSource> open_for_inclusion(std::string_view path, int& error);
  FileSource(UniqueFd fd, const FileStatus& status) : fd_(std::move(fd)), status_(status) {}
  UniqueFd fd_;
  FileStatus status_;
  std::uint64_t position_ = 0;
  bool at_end_ = false;
};

// Appends what is left of `source` to `bytes`, as stored, and stops once more than `limit`
// bytes are held. False on a read error, with errno telling why.
bool read_to_end(ByteSource& source, std::string& bytes,
                 std::size_t limit = static_cast<std::size_t>(-1));

// Appends the first `limit` bytes left in `source` to `bytes`, or all of them when it holds
// fewer, in reads of at most what is still wanted (a file of /proc may refuse a read that
// asks for more). False on a read error, with errno telling why.
bool read_prefix(ByteSource& source, std::string& bytes, std::size_t limit);

// Opens a file that "@fichero" may copy: regular files only. A FIFO, a device or a socket
// could block the run for ever, or never end, and is refused without waiting on its open.
// Null when the file cannot be included, with the reason, an errno value, in `error`:
// EISDIR for a directory, ENODEV for anything else that is not a regular file, EINVAL for
// a name holding a NUL byte, or what the system said of the open.
std::unique_ptr<FileSource> open_for_inclusion(std::string_view path, int& error);

// What the texts written to a console are. Redirected, a console takes them as bytes; a real
// one shows them as text on Windows, whose console would otherwise read them in its own code
// page: folixa's texts are in code page 437, its companions' in UTF-8.
enum class ConsoleText : std::uint8_t { kCodePage437, kUtf8 };

// The console: a standard stream of the process (stdout, stderr), not owned. Reports never
// stop a run, so a console that cannot be written to is not an error.
class ConsoleSink final : public ByteSink {
 public:
  // The console is buffered before it gets here: the stream's own buffer would only copy it
  // once more, and making one asks the system what the stream is.
  explicit ConsoleSink(std::FILE* stream, ConsoleText text = ConsoleText::kCodePage437)
      : stream_(stream), text_(text) {
    std::setvbuf(stream_, nullptr, _IONBF, 0);
  }
  bool write(const char* data, std::size_t size) override;
  bool close() override {
    std::fflush(stream_);
    return true;
  }

 private:
  std::FILE* stream_;
  [[maybe_unused]] ConsoleText text_;  // what a console shown as text reads the bytes as
  std::string pending_;                // the start of a UTF-8 sequence split between writes
};

// A standard stream of the process whose failures count, such as the rule folixa-deps writes.
class StreamSink final : public ByteSink {
 public:
  explicit StreamSink(std::FILE* stream) : stream_(stream) {}
  bool write(const char* data, std::size_t size) override {
    return std::fwrite(data, 1, size, stream_) == size;
  }
  bool close() override { return std::fflush(stream_) == 0 && std::ferror(stream_) == 0; }

 private:
  std::FILE* stream_;
};

// Releases a block from allocate_text().
struct TextFree {
  void operator()(char* block) const;
};
using TextBlock = std::unique_ptr<char[], TextFree>;

// A block of `size` bytes, uninitialised, for a whole document; throws std::bad_alloc.
// Large blocks ask the system for huge pages: touching 100 MB page by page costs more than
// reading it.
TextBlock allocate_text(std::size_t size);

// Asks the system to back the whole huge pages within [block, block + size), a block not yet
// written, with huge pages: a vector or string of many megabytes that is filled at once then
// costs a page fault every 2 MiB instead of every 4 KiB. Only a hint, where there is none.
void ask_for_huge_pages(void* block, std::size_t size);

// A regular file mapped into memory, read only. While the mapping lasts, a file cut short
// under it (truncated by another program) reads as zeros past its new end instead of
// ending the process, and says so: what was read from it is not what it held.
class MappedFile {
 public:
  // Null when the file cannot be mapped, or while another file is mapped.
  static std::unique_ptr<MappedFile> map(const FileSource& file);
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  [[nodiscard]] const char* data() const { return base_; }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool cut_short() const;

 private:
  MappedFile(char* base, std::size_t size) : base_(base), size_(size) {}
  char* base_;
  std::size_t size_;
};

// A whole source document in memory, after the text-stream rules: read into a block, or,
// when it is large and holds no CR before its end, the file itself, mapped.
struct SourceText {
  TextBlock bytes;
  std::unique_ptr<MappedFile> mapped;
  std::unique_ptr<FileSource> mapped_file;  // the file that is mapped, kept open to be asked
  std::int64_t on_disk = 0;                 // the length on disk, or the bytes consumed from a pipe
  std::int64_t delivered = 0;               // what the text stream delivered: the text to expand
  [[nodiscard]] std::string_view text() const {
    return {mapped ? mapped->data() : bytes.get(), static_cast<std::size_t>(delivered)};
  }
  // The file was cut short while the text was expanded from where it lies: from there on
  // the text reads as NUL bytes. Cheap enough to ask at every block written.
  [[nodiscard]] bool cut_short() const { return mapped && mapped->cut_short(); }
  // The mapped file is no longer what it was when the run began (another program wrote to
  // it or cut it): the text expanded may mix two versions of it.
  [[nodiscard]] bool changed() const {
    return cut_short() || (mapped_file && !mapped_file->unchanged());
  }
};

// Reads the whole source in one go: a regular file up to its length on disk, anything else
// (a pipe, a terminal) to its end. Nullopt when it cannot be opened or read, or when a
// regular file changed while it was read; then `error`, when given, receives the reason as
// an errno value (kFileChanged for a file that changed). Throws std::bad_alloc when it does not
// fit in memory.
std::optional<SourceText> read_source(std::string_view path, int* error = nullptr);

// Drops every CR and ends the text at the first Ctrl-Z, in place; returns the new length.
std::size_t apply_source_rules(char* text, std::size_t size);

}  // namespace folixa

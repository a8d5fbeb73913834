#include "expander/disk_includes.h"

#include <cerrno>
#include <new>

#include "textio/text_reader.h"
#include "textio/text_writer.h"

namespace folixa {

std::unique_ptr<ByteSource> DiskIncludes::open(std::string_view name) {
  int error = 0;
  std::unique_ptr<FileSource> file = open_for_inclusion(name, error);
  exhausted_ = !file && (error == EMFILE || error == ENFILE);
  if (!file && error == ENOMEM) throw std::bad_alloc();
  if (!file) note_missing(name, error);
  if (!file || refused(file->status().identity)) return nullptr;
  return file;
}

void DiskIncludes::note_missing(std::string_view name, int error) {
  if (error == ENOENT && !name.empty() && missing_seen_.emplace(name).second) {
    missing_.emplace_back(name);
  }
}

const std::string* DiskIncludes::kept(std::string_view name) {
  const std::string key(name);
  if (const auto found = kept_.find(key); found != kept_.end()) {
    return found->second ? &*found->second : nullptr;
  }
  // A file that cannot be had now is asked for again at its next inclusion, through open().
  int error = 0;
  const std::unique_ptr<FileSource> file = open_for_inclusion(name, error);
  if (!file) note_missing(name, error);
  if (!file || refused(file->status().identity)) return nullptr;
  const auto too_large = [&] {
    kept_.emplace(key, std::nullopt);
    return nullptr;
  };
  if (file->status().size > kMaxKeptFile) return too_large();
  // Read to its real end, whatever size it reported, and no further than a kept file goes.
  // A read error leaves the file to open(), which copies and reports as it goes.
  std::string raw;
  if (!read_to_end(*file, raw, kMaxKeptFile)) return nullptr;
  if (raw.size() > kMaxKeptFile) return too_large();
  ViewSource bytes(raw);
  TextReader reader(bytes);
  std::string text;
  reader.read_all(text);
  std::string written = as_written(text);
  if (kept_total_ + written.size() > kMaxKeptTotal) return too_large();
  kept_total_ += written.size();
  return &*kept_.emplace(key, std::move(written)).first->second;
}

}  // namespace folixa

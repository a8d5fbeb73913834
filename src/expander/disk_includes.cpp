#include "expander/disk_includes.h"

namespace folixa {

std::unique_ptr<ByteSource> DiskIncludes::open(std::string_view name) {
  const std::optional<FileStatus> status = file_status(name);
  if (!status || status->directory) return nullptr;
  if (destination_ && status->identity == *destination_) return nullptr;

  const std::string key(name);
  if (const auto found = kept_.find(key); found != kept_.end()) {
    if (found->second.status == *status) return std::make_unique<ViewSource>(found->second.bytes);
    kept_total_ -= found->second.bytes.size();
    kept_.erase(found);
  }

  int error = 0;
  std::unique_ptr<FileSource> file = open_for_inclusion(name, error);
  // The file opened may not be the one just looked at, if it was replaced in between.
  if (!file || (destination_ && file->status().identity == *destination_)) return nullptr;
  if (!status->regular || file->status() != *status || status->size > kMaxKeptFile ||
      kept_total_ + status->size > kMaxKeptTotal) {
    return file;
  }
  // Read one byte past the reported size: keeping the bytes is only right when the file
  // holds exactly what its size says.
  std::string bytes(status->size + 1, '\0');
  std::size_t count = 0;
  while (count < bytes.size()) {
    const std::ptrdiff_t got = file->read(bytes.data() + count, bytes.size() - count);
    if (got < 0) return nullptr;  // it opens but cannot be read
    if (got == 0) break;
    count += static_cast<std::size_t>(got);
  }
  bytes.resize(count);
  if (count != status->size) return std::make_unique<MemorySource>(std::move(bytes));
  kept_total_ += count;
  const Kept& kept = kept_.insert_or_assign(key, Kept{*status, std::move(bytes)}).first->second;
  return std::make_unique<ViewSource>(kept.bytes);
}

}  // namespace folixa

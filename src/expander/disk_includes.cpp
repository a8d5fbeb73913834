#include "expander/disk_includes.h"

#include <algorithm>
#include <cstring>

namespace folixa {

namespace {

// Serves bytes already read from a file, then the rest of the file: for a file that holds
// more than the size it reported.
class ContinuedSource final : public ByteSource {
 public:
  ContinuedSource(std::string head, std::unique_ptr<FileSource> rest)
      : head_(std::move(head)), rest_(std::move(rest)) {}
  std::ptrdiff_t read(char* buffer, std::size_t capacity) override {
    if (served_ == head_.size()) return rest_->read(buffer, capacity);
    const std::size_t count = std::min(capacity, head_.size() - served_);
    std::memcpy(buffer, head_.data() + served_, count);
    served_ += count;
    return static_cast<std::ptrdiff_t>(count);
  }

 private:
  std::string head_;
  std::size_t served_ = 0;
  std::unique_ptr<FileSource> rest_;
};

}  // namespace

std::unique_ptr<ByteSource> DiskIncludes::open(std::string_view name) {
  const std::string key(name);
  // Only a regular file is ever kept, so only one can be served again; whether anything
  // else may be included is for open_for_inclusion to say.
  const std::optional<FileStatus> status = file_status(name);
  if (status && status->regular) {
    if (refused(status->identity)) return nullptr;
    if (const auto found = kept_.find(key); found != kept_.end()) {
      if (found->second.status == *status) {
        return std::make_unique<ViewSource>(found->second.bytes);
      }
      kept_total_ -= found->second.bytes.size();
      kept_.erase(found);
    }
  }

  int error = 0;
  std::unique_ptr<FileSource> file = open_for_inclusion(name, error);
  // The file opened may not be the one just looked at, if it was replaced in between.
  if (!file || refused(file->status().identity)) return nullptr;
  if (!status || file->status() != *status || status->size > kMaxKeptFile ||
      kept_total_ + status->size > kMaxKeptTotal) {
    return file;
  }
  // Read one byte past the reported size: keeping the bytes is only right when the file
  // holds exactly what its size says.
  std::string bytes(status->size + 1, '\0');
  std::size_t count = 0;
  while (count < bytes.size()) {
    const std::ptrdiff_t got = file->read(bytes.data() + count, bytes.size() - count);
    if (got < 0) return nullptr;  // it opens but cannot be read: nothing is copied yet
    if (got == 0) break;
    count += static_cast<std::size_t>(got);
  }
  // A file that holds more than it says, as those of /proc do, is copied to its real end.
  if (count == bytes.size())
    return std::make_unique<ContinuedSource>(std::move(bytes), std::move(file));
  bytes.resize(count);
  if (count != status->size) return std::make_unique<MemorySource>(std::move(bytes));
  kept_total_ += count;
  const Kept& kept = kept_.insert_or_assign(key, Kept{*status, std::move(bytes)}).first->second;
  return std::make_unique<ViewSource>(kept.bytes);
}

}  // namespace folixa

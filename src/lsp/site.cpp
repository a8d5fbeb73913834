#include "lsp/site.h"

#include <memory>

#include "lsp/channel.h"
#include "textio/files.h"

namespace folixa::lsp {

Workspace Site::workspace() const {
  const std::lock_guard lock(workspace_mutex_);
  return workspace_;
}

void Site::update_workspace(const std::function<void(Workspace&)>& change) {
  const std::lock_guard lock(workspace_mutex_);
  change(workspace_);
}

void Site::log_line(std::string_view line) {
  const std::lock_guard lock(log_mutex_);
  log_.write(line.data(), line.size());
  log_.close();
}

bool Site::exists(const std::string& path) const {
  if (documents.find_path(path)) return true;
  const std::optional<FileStatus> status = status_of(path);
  return status && status->regular;
}

std::optional<std::string> Site::text_of(const std::string& path) const {
  if (const DocumentPtr document = documents.find_path(path)) return document->text;
  const std::unique_ptr<FileSource> file = FileSource::open(path);
  if (!file || !file->status().regular) return std::nullopt;
  // A file larger than any message the editor may send is no page of a site: a log, a
  // backup, a disk image that happens to match.
  std::string bytes;
  if (!read_to_end(*file, bytes, kLongestBody) || bytes.size() > kLongestBody) return std::nullopt;
  return bytes;
}

}  // namespace folixa::lsp

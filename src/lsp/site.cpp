#include "lsp/site.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "check/messages.h"
#include "lsp/channel.h"
#include "lsp/messages.h"
#include "textio/files.h"

namespace folixa::lsp {

namespace {

std::string why_not_read(int error) {
  switch (error) {
    case EFBIG:
      return messages::larger_than(kLongestBody);
    case ENODEV:
      return std::string(messages::kNotRegular);
    default:
      return check_messages::file_problem(error, std::strerror(error));
  }
}

}  // namespace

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

std::optional<std::string> Site::text_of(const std::string& path) {
  if (const DocumentPtr document = documents.find_path(path)) return document->text;
  // A name that a document or a setting gives may be a FIFO, a device or a socket: opened
  // as folixa opens a file it includes, it never blocks the server, and only a regular
  // file is read.
  int error = 0;
  std::string bytes;
  if (const std::unique_ptr<FileSource> file = open_for_inclusion(path, error)) {
    // A file larger than any message the editor may send is no page of a site: a log, a
    // backup, a disk image that happens to match.
    const bool read =
        file->status().size <= kLongestBody && read_to_end(*file, bytes, kLongestBody);
    if (read && bytes.size() <= kLongestBody) return bytes;
    error = read || file->status().size > kLongestBody ? EFBIG : errno;
  }
  // A file that is not there is a search's common answer; any other is worth a line.
  if (error != ENOENT) log_line(messages::not_read(path, why_not_read(error)));
  return std::nullopt;
}

}  // namespace folixa::lsp

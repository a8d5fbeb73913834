#include "lsp/session.h"

#include <utility>

#include "lsp/messages.h"
#include "textio/files.h"

namespace folixa::lsp {

void Cancellations::begin(const Json& id) {
  const std::lock_guard lock(mutex_);
  ++ids_[id.dump()].count;
}

void Cancellations::cancel(const Json& id) {
  const std::lock_guard lock(mutex_);
  if (const auto found = ids_.find(id.dump()); found != ids_.end()) found->second.cancelled = true;
}

bool Cancellations::cancelled(const Json& id) const {
  const std::lock_guard lock(mutex_);
  const auto found = ids_.find(id.dump());
  return found != ids_.end() && found->second.cancelled;
}

void Cancellations::forget(const Json& id) {
  const std::lock_guard lock(mutex_);
  const auto found = ids_.find(id.dump());
  if (found != ids_.end() && --found->second.count == 0) ids_.erase(found);
}

std::size_t Cancellations::held() const {
  const std::lock_guard lock(mutex_);
  return ids_.size();
}

Workspace Session::workspace() const {
  const std::lock_guard lock(workspace_mutex_);
  return workspace_;
}

void Session::update_workspace(const std::function<void(Workspace&)>& change) {
  const std::lock_guard lock(workspace_mutex_);
  change(workspace_);
}

void Session::send(const Json& message) {
  if (!writer.send(serialize(message))) log_line(messages::kCannotWrite);
}

void Session::log_line(std::string_view line) {
  const std::lock_guard lock(log_mutex_);
  log.write(line.data(), line.size());
  log.close();
}

void Session::request(std::string_view method, Json params,
                      std::function<void(const Json&)> on_result) {
  std::int64_t id = 0;
  {
    const std::lock_guard lock(requests_mutex_);
    id = next_request_++;
    pending_[id] = std::move(on_result);
  }
  send(request_message(id, method, std::move(params)));
}

bool Session::answered(const Json& id, const Json& result) {
  if (!id.is_number_integer()) return false;
  std::function<void(const Json&)> on_result;
  {
    const std::lock_guard lock(requests_mutex_);
    const auto found = pending_.find(id.get<std::int64_t>());
    if (found == pending_.end()) return false;
    on_result = std::move(found->second);
    pending_.erase(found);
  }
  on_result(result);
  return true;
}

bool Session::exists(const std::string& path) const {
  if (documents.find_path(path)) return true;
  const std::optional<FileStatus> status = status_of(path);
  return status && status->regular;
}

std::optional<std::string> Session::text_of(const std::string& path) const {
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

/*
 * Tracks requests in both directions: the editor's are counted under their id's JSON text so they
 * can be cancelled, and the server's own wait in a table with their callbacks until answered.
 */
#include "lsp/session.h"

#include <utility>

#include "lsp/messages.h"

namespace folixa::lsp {

void Cancellations::begin(const Json& id) {
  const std::lock_guard lock(mutex_);
  ++ids_[id.dump()].count;
}

void Cancellations::cancel(const Json& id) {
  const std::lock_guard lock(mutex_);
  // The mark belongs to the id, not to one request: after two begins, a cancel and one forget, the
  // count is 1 and the id still reads as cancelled.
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

void Session::send(const Json& message) {
  if (!writer.send(serialize(message))) log_line(messages::kCannotWrite);
}

void Session::request(std::string_view method, Json params,
                      std::function<void(const Json&)> on_result) {
  std::int64_t id = 0;
  {
    const std::lock_guard lock(requests_mutex_);
    id = next_request_++;
    // Stored before the message goes out, so that even an immediate answer finds its callback.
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
    // Moved out under the lock but run after its release: a callback that calls request() would
    // otherwise lock the same mutex twice.
    on_result = std::move(found->second);
    pending_.erase(found);
  }
  on_result(result);
  return true;
}

}  // namespace folixa::lsp

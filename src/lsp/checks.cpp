#include "lsp/checks.h"

#include <algorithm>
#include <new>
#include <utility>

#include "lsp/messages.h"

namespace folixa::lsp {

CheckQueue::CheckQueue(Session& session, Analysis analysis, bool threaded)
    : session_(session), analysis_(std::move(analysis)) {
  if (threaded) thread_ = std::thread([this] { run(); });
}

CheckQueue::~CheckQueue() {
  stop();
}

void CheckQueue::request(const std::string& uri) {
  if (!thread_.joinable()) {
    perform({uri, false});
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    const bool queued = std::any_of(jobs_.begin(), jobs_.end(),
                                    [&](const Job& job) { return job.uri == uri && !job.clear; });
    if (queued) return;
    jobs_.push_back({uri, false});
  }
  wake_.notify_one();
}

void CheckQueue::clear(const std::string& uri) {
  if (!thread_.joinable()) {
    perform({uri, true});
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    jobs_.push_back({uri, true});
  }
  wake_.notify_one();
}

void CheckQueue::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void CheckQueue::run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    perform(job);
  }
}

void CheckQueue::perform(const Job& job) {
  if (job.clear) {
    if (!session_.documents.find(job.uri)) publish({job.uri, std::nullopt, 0, Json::array()});
    return;
  }
  // The latest version: whatever changed since the request is checked now, once.
  const DocumentPtr document = session_.documents.find(job.uri);
  if (!document) return;
  try {
    for (const Publication& publication : analysis_(document)) publish(publication);
  } catch (const std::bad_alloc&) {
    session_.log_line(messages::kNoMemory);
  }
}

void CheckQueue::publish(const Publication& publication) {
  Json params{{"uri", publication.uri}, {"diagnostics", publication.diagnostics}};
  if (publication.version && session_.client.diagnostic_versions) {
    params["version"] = *publication.version;
  }
  const Json message = notification_message("textDocument/publishDiagnostics", std::move(params));
  if (publication.generation == 0) {
    session_.send(message);
    return;
  }
  // Sent only while no newer version exists: the check of that version, queued behind this
  // one, publishes its own.
  session_.documents.while_current(publication.uri, publication.generation,
                                   [&] { session_.send(message); });
}

}  // namespace folixa::lsp

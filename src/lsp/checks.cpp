/*
 * Works through checks and clearings of documents, one job at a time, and sends the resulting
 * diagnostics to the editor. request() and clear() queue jobs for run(), which hands them to
 * perform(); without a thread they call perform() directly and return when it is done. What
 * perform() finds leaves through publish(), which holds back results for a superseded version.
 */
#include "lsp/checks.h"

#include <new>
#include <utility>

#include "lsp/convert.h"
#include "lsp/messages.h"

namespace folixa::lsp {

namespace {

// MessageType Warning, for window/showMessage.
constexpr int kWarningMessage = 2;

}  // namespace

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
  // Only a waiting check makes this one redundant; a waiting clear does not, so a document closed
  // and reopened is still checked.
  jobs_.post_unless({uri, false}, [&](const Job& job) { return job.uri == uri && !job.clear; });
}

void CheckQueue::clear(const std::string& uri) {
  if (!thread_.joinable()) {
    perform({uri, true});
    return;
  }
  jobs_.post({uri, true});
}

void CheckQueue::stop() {
  // Set before the close, so that run() passes over the jobs it still takes instead of performing
  // them.
  stopping_ = true;
  jobs_.close();
  if (thread_.joinable()) thread_.join();
}

void CheckQueue::run() {
  while (const std::optional<Job> job = jobs_.take()) {
    if (!stopping_) perform(*job);
  }
}

void CheckQueue::perform(const Job& job) {
  if (job.clear) {
    // A document reopened while this job waited keeps its findings: the empty list has generation
    // 0 and would go out unconditionally.
    if (!session_.site.documents.find(job.uri)) publish({job.uri, std::nullopt, 0, {}});
    return;
  }
  // The latest version: whatever changed since the request is checked now, once.
  const DocumentPtr document = session_.site.documents.find(job.uri);
  if (!document) return;
  try {
    const CheckOutcome outcome = analysis_(document);
    if (outcome.warning) {
      session_.send(notification_message(
          "window/showMessage", {{"type", kWarningMessage}, {"message", *outcome.warning}}));
    }
    for (const Publication& publication : outcome.publications) publish(publication);
  } catch (const std::bad_alloc&) {
    // Only this check is lost; run() goes on to the next job.
    session_.log_line(messages::kNoMemory);
  }
}

void CheckQueue::publish(const Publication& publication) {
  const Json message =
      notification_message("textDocument/publishDiagnostics",
                           publication_json(publication, session_.site.client.diagnostic_versions));
  if (publication.generation == 0) {
    session_.send(message);
    return;
  }
  // Sent only while no newer version exists: the check of that version, queued behind this
  // one, publishes its own.
  session_.site.documents.while_current(publication.uri, publication.generation,
                                        [&] { session_.send(message); });
}

}  // namespace folixa::lsp

/*
 * Builds the JSON events and passes them to listeners, each with a queue of its own. Publishing
 * appends to the queues and wakes the waiting threads; each of them takes one event per call from
 * its own queue. One mutex guards the set of listeners, their queues, the standing findings and
 * the closed flag. A listener stays in the set, and counts towards the limit, until it is
 * unsubscribed, even after its stream has ended.
 */
#include "serve/events.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "serve/url_path.h"

namespace folixa::serve {
namespace {

using nlohmann::json;

// Build output is whatever bytes the tools wrote: invalid UTF-8 becomes U+FFFD.
std::string dump(const json& value) {
  // An indent of -1 puts the whole object on one line, and line breaks inside strings are escaped,
  // so an event holds no raw newline.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string paths_event(std::string_view kind, const std::vector<std::string>& paths) {
  return dump(json{{"kind", kind}, {"paths", paths}});
}

// The search goes on after the inserted text, so a replacement that itself contains `from` is not
// replaced again. `from` must not be empty, or the loop would not end.
void replace_all(std::string& text, std::string_view from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

constexpr std::size_t kMaxQueued = 256;

}  // namespace

std::string reload_event(const std::vector<std::string>& paths) {
  return paths_event("reload", paths);
}

std::string stylesheets_event(const std::vector<std::string>& paths) {
  return paths_event("stylesheets", paths);
}

std::string editor_link(const std::string& pattern, const std::string& folder,
                        const Said& finding) {
  // An absolute finding.file replaces the folder when joined; a relative one is added to it, so
  // /w/p and ../a.c become /w/a.c after normalising, which works on the text alone.
  std::string file = std::filesystem::path(folder) / finding.file;
  file = std::filesystem::path(file).lexically_normal().string();
  std::string link = pattern;
  // vscode://file/{file}: the slash before {file} and the path's own leading slash are one.
  const std::size_t at = link.find("{file}");
  if (at != std::string::npos && at > 0 && link[at - 1] == '/' && file.starts_with('/')) {
    file.erase(0, 1);
  }
  replace_all(link, "{file}", encode_path(file));
  replace_all(link, "{line}", std::to_string(finding.line));
  replace_all(link, "{col}", std::to_string(finding.col));
  return link;
}

std::string findings_event(const BuildReport& report, std::string_view status, bool failed,
                           const std::string& folder, const std::string& editor) {
  const auto said_json = [&](const Said& said) {
    json item{{"file", said.file},   {"line", said.line},
              {"col", said.col},     {"severity", said.severity},
              {"text", said.text},   {"source", said.source},
              {"caret", said.caret}, {"sourceLine", said.source_line}};
    if (!editor.empty()) item["link"] = editor_link(editor, folder, said);
    return item;
  };
  // An explicit array, because a default json value is null and a report without findings would
  // then not give [].
  json findings = json::array();
  for (const Finding& finding : report.findings) {
    json item = said_json(finding);
    json notes = json::array();
    for (const Said& note : finding.notes) notes.push_back(said_json(note));
    item["notes"] = std::move(notes);
    json fixits = json::array();
    for (const FixIt& fixit : finding.fixits) {
      fixits.push_back({{"file", fixit.file},
                        {"line", fixit.line},
                        {"col", fixit.col},
                        {"endLine", fixit.end_line},
                        {"endCol", fixit.end_col},
                        {"text", fixit.text}});
    }
    item["fixits"] = std::move(fixits);
    findings.push_back(std::move(item));
  }
  // The count can be lower than the length of the array: an error and a note that belongs to no
  // finding make two entries but a count of 1.
  return dump(json{{"kind", "findings"},
                   {"findings", std::move(findings)},
                   {"count", report.counted()},
                   {"output", report.rest},
                   {"status", status},
                   {"failed", failed}});
}

std::string clear_event() {
  return dump(json{{"kind", "clear"}});
}

std::shared_ptr<EventHub::Listener> EventHub::subscribe() {
  const std::lock_guard lock(mutex_);
  if (closed_ || listeners_.size() >= max_listeners_) return nullptr;
  auto listener = std::make_shared<Listener>();
  // Queued under the same lock that adds the listener, so findings published meanwhile are neither
  // missed nor put before the standing ones.
  if (standing_) listener->queue.push_back(*standing_);
  listeners_.insert(listener);
  return listener;
}

void EventHub::unsubscribe(const std::shared_ptr<Listener>& listener) {
  const std::lock_guard lock(mutex_);
  listeners_.erase(listener);
}

EventHub::Next EventHub::next(Listener& listener, std::string& event,
                              std::chrono::milliseconds quiet) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, quiet,
                    [&] { return closed_ || !listener.queue.empty() || listener.dropped; });
  // Checked before the queue, so events still waiting are discarded once the hub is closed or the
  // listener dropped. `event` is written only when kEvent is returned.
  if (closed_ || listener.dropped) return Next::kClosed;
  if (listener.queue.empty()) return Next::kQuiet;
  event = std::move(listener.queue.front());
  listener.queue.pop_front();
  return Next::kEvent;
}

// The caller must hold mutex_, which cannot be locked twice by one thread. A listener with 256
// events waiting is marked dropped at the next one, and the mark is not taken back.
void EventHub::push(const std::string& event) {
  for (const auto& listener : listeners_) {
    if (listener->queue.size() >= kMaxQueued) {
      listener->dropped = true;
    } else {
      listener->queue.push_back(event);
    }
  }
}

void EventHub::publish(const std::string& event) {
  {
    const std::lock_guard lock(mutex_);
    push(event);
  }
  // All listeners wait on one condition variable, so waking a single thread could pick one whose
  // queue is still empty.
  changed_.notify_all();
}

void EventHub::publish_findings(const std::optional<std::string>& event) {
  {
    const std::lock_guard lock(mutex_);
    // With no event and nothing standing, nothing is sent, so several calls without findings in a
    // row give at most one clear event.
    if (event) {
      push(*event);
    } else if (standing_) {
      push(clear_event());
    }
    standing_ = event;
  }
  changed_.notify_all();
}

void EventHub::close() {
  {
    const std::lock_guard lock(mutex_);
    // Set under the lock so that a thread between testing its condition and going to sleep cannot
    // miss the change.
    closed_ = true;
  }
  changed_.notify_all();
}

std::size_t EventHub::listeners() const {
  const std::lock_guard lock(mutex_);
  return listeners_.size();
}

}  // namespace folixa::serve

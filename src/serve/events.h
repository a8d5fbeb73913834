// The events that the server sends to every page and every other listener on
// /__folixa/events, one JSON object each, and the hub that hands them out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "serve/findings.h"

namespace folixa::serve {

// {"kind":"reload","paths":[...]}: the URL paths of the served files that changed.
std::string reload_event(const std::vector<std::string>& paths);
// {"kind":"stylesheets","paths":[...]}: only stylesheets changed.
std::string stylesheets_event(const std::vector<std::string>& paths);
// {"kind":"findings","findings":[...],"count":N,"output":"...","status":"...","failed":...}:
// what a build that failed or printed findings said, each error and warning once with its
// notes and fix-its, and how many there are (notes are not counted); the output is the rest
// of it, besides the findings. `folder` is where the build ran (relative files are taken from there
// for the editor's links); `editor` the --editor pattern, or empty.
std::string findings_event(const BuildReport& report, std::string_view status, bool failed,
                           const std::string& folder, const std::string& editor);
// {"kind":"clear"}: the findings are gone.
std::string clear_event();

// The link to a place in the editor: the pattern with {file} (the file's absolute path,
// escaped for a URL), {line} and {col} filled in.
std::string editor_link(const std::string& pattern, const std::string& folder, const Said& finding);

class EventHub {
 public:
  struct Listener {
    std::deque<std::string> queue;
    bool dropped = false;  // it fell too far behind: its stream ends, the page reconnects
  };
  enum class Next { kEvent, kQuiet, kClosed };

  explicit EventHub(std::size_t max_listeners) : max_listeners_(max_listeners) {}

  // A new listener, given the standing findings at once; none when there are already as
  // many as allowed or the hub is closed.
  std::shared_ptr<Listener> subscribe();
  void unsubscribe(const std::shared_ptr<Listener>& listener);
  // Waits up to `quiet` for the listener's next event.
  Next next(Listener& listener, std::string& event, std::chrono::milliseconds quiet);

  void publish(const std::string& event);
  // Publishes a findings event and keeps it for listeners to come, or (with nothing) a clear
  // event when findings stood.
  void publish_findings(const std::optional<std::string>& event);
  // Ends every stream: the server is stopping.
  void close();
  [[nodiscard]] std::size_t listeners() const;

 private:
  void push(const std::string& event);

  std::size_t max_listeners_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::shared_ptr<Listener>> listeners_;
  std::optional<std::string> standing_;
  bool closed_ = false;
};

}  // namespace folixa::serve

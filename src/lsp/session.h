// What the server knows while it serves: the editor's capabilities, the workspace, the open
// documents, and the way out to the editor. Shared by the dispatcher, the checker and
// every feature.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "expander/clock.h"
#include "lsp/channel.h"
#include "lsp/documents.h"
#include "lsp/positions.h"
#include "lsp/protocol.h"
#include "lsp/workspace.h"

namespace folixa::lsp {

// What the editor said it can do, in initialize.
struct ClientAbilities {
  Encoding encoding = Encoding::kUtf16;
  bool configuration = false;        // answers workspace/configuration
  bool watched_files = false;        // registers didChangeWatchedFiles dynamically
  bool related_information = false;  // shows a diagnostic's notes
  bool snippets = false;             // completion items may be snippets
  bool diagnostic_versions = false;  // publishDiagnostics carries the version
};

// The requests that have come and are not answered yet, by their id's JSON text, and
// whether the editor has cancelled them. A cancellation of any other id (one answered
// already, the common race, or one never asked) is dropped, so that what is held never
// outgrows the requests in progress.
class Cancellations {
 public:
  // A request has come.
  void begin(const Json& id);
  void cancel(const Json& id);
  [[nodiscard]] bool cancelled(const Json& id) const;
  // The request has been answered.
  void forget(const Json& id);
  // How many requests are held.
  [[nodiscard]] std::size_t held() const;

 private:
  struct Pending {
    std::size_t count = 0;  // requests of this id in progress: a client may reuse one
    bool cancelled = false;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Pending> ids_;
};

// A request in progress: long handlers ask it whether they should stop.
struct RequestContext {
  const Json& id;
  const Cancellations& cancellations;
  [[nodiscard]] bool cancelled() const { return cancellations.cancelled(id); }
};

struct Session {
  Session(FrameWriter& out, ByteSink& log_sink, const Reloj& clock)
      : writer(out), log(log_sink), reloj(clock) {}

  FrameWriter& writer;
  ByteSink& log;
  const Reloj& reloj;
  ClientAbilities client;
  DocumentStore documents;
  Cancellations cancellations;

  // The workspace and settings change only on the dispatcher, and are read by the checker.
  [[nodiscard]] Workspace workspace() const;
  void update_workspace(const std::function<void(Workspace&)>& change);

  void send(const Json& message);
  void log_line(std::string_view line);
  // Sends a request of the server's; `on_result` runs on the dispatcher with the result
  // (null after an error response).
  void request(std::string_view method, Json params, std::function<void(const Json&)> on_result);
  // The answer to one of the server's requests; false when it answers none.
  bool answered(const Json& id, const Json& result);

  // A file that the editor has open, or that exists on disk.
  [[nodiscard]] bool exists(const std::string& path) const;
  // The text of a file as the editor holds it, else as the disk does; nullopt when it
  // cannot be read or holds more than kLongestBody bytes.
  [[nodiscard]] std::optional<std::string> text_of(const std::string& path) const;

 private:
  mutable std::mutex workspace_mutex_;
  Workspace workspace_;
  std::mutex requests_mutex_;
  std::int64_t next_request_ = 1;
  std::map<std::int64_t, std::function<void(const Json&)>> pending_;
  std::mutex log_mutex_;
};

}  // namespace folixa::lsp

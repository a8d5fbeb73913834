// What the features know while the server serves, and nothing of how the editor speaks: the
// editor's abilities, the open documents, the workspace and its settings, the clock, and the
// files of the site. Shared by the dispatcher, the checker's thread and every feature.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "expander/clock.h"
#include "lsp/documents.h"
#include "lsp/positions.h"
#include "lsp/workspace.h"
#include "textio/byte_stream.h"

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

// A request in progress: long features ask it whether they should stop.
struct RequestContext {
  std::function<bool()> cancelled = [] { return false; };
};

class Site {
 public:
  Site(ByteSink& log_sink, const Reloj& clock) : reloj(clock), log_(log_sink) {}

  const Reloj& reloj;
  ClientAbilities client;
  DocumentStore documents;

  // The workspace and settings change only on the dispatcher, and are read by the checker.
  [[nodiscard]] Workspace workspace() const;
  void update_workspace(const std::function<void(Workspace&)>& change);

  // A file that the editor has open, or that exists on disk.
  [[nodiscard]] bool exists(const std::string& path) const;
  // The text of a file as the editor holds it, else as the disk does; nullopt, with a line
  // for the log that says why, when it is no regular file, cannot be read or holds more
  // than the longest message the editor may send.
  [[nodiscard]] std::optional<std::string> text_of(const std::string& path);

  // A line for the editor's log.
  void log_line(std::string_view line);

 private:
  mutable std::mutex workspace_mutex_;
  Workspace workspace_;
  std::mutex log_mutex_;
  ByteSink& log_;
};

}  // namespace folixa::lsp

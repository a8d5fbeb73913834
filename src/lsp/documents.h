// The documents the editor has open, as it holds them, unsaved changes included.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lsp/positions.h"
#include "lsp/protocol.h"

namespace folixa::lsp {

// One version of an open document. Never changed once made: a check works on the version it
// was given while the editor goes on changing the document.
struct Document {
  std::string uri;
  std::string path;  // on disk; empty when the URI names no file
  std::string language;
  std::int64_t version = 0;
  // Rises with every version of every document: what a result was computed from.
  std::uint64_t generation = 0;
  std::string text;
  LineIndex lines;
};

using DocumentPtr = std::shared_ptr<const Document>;

// The Position and Range objects of LSP; InvalidParams when one has the wrong shape.
Position position_from(const Json& position);
Range range_from(const Json& range);

// Applies the changes of a didChange, in order, each to the text the one before left
// (TextDocumentContentChangeEvent: a range and its new text, or a whole new text).
// InvalidParams when one has the wrong shape; then `text` is unchanged.
void apply_changes(std::string& text, const Json& changes, Encoding encoding);
// The same in place, given the lines of `text`, which are kept in step with it; after an
// error both are left part changed.
void apply_changes(std::string& text, LineIndex& lines, const Json& changes, Encoding encoding);

class DocumentStore {
 public:
  DocumentPtr open(const std::string& uri, const std::string& path, const std::string& language,
                   std::int64_t version, std::string text);
  // The new version, or null when the document is not open.
  DocumentPtr change(const std::string& uri, std::int64_t version, const Json& changes,
                     Encoding encoding);
  void close(const std::string& uri);

  [[nodiscard]] DocumentPtr find(const std::string& uri) const;
  [[nodiscard]] DocumentPtr find_path(const std::string& path) const;
  [[nodiscard]] std::vector<DocumentPtr> all() const;
  // Runs `action` if `generation` is the latest of its document, and lets no new version
  // in before it returns.
  void while_current(const std::string& uri, std::uint64_t generation,
                     const std::function<void()>& action) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, DocumentPtr> documents_;
  std::uint64_t generation_ = 0;
};

}  // namespace folixa::lsp

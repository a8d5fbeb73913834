// The documents the editor has open, as it holds them, unsaved changes included.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lsp/positions.h"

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

// One change of a didChange: a range and the text that replaces it, or a whole new text.
struct ContentChange {
  std::optional<Range> range;
  std::string text;
};

// Applies `changes` in order, each to the text the one before left, keeping `lines` in step
// with `text`. InvalidParams (a ResponseError) for a range that ends before it starts; then
// both are left part changed.
void apply_changes(std::string& text, LineIndex& lines, const std::vector<ContentChange>& changes,
                   Encoding encoding);
// The same on a copy: `text` is changed only when every change applies.
void apply_changes(std::string& text, const std::vector<ContentChange>& changes, Encoding encoding);

class DocumentStore {
 public:
  DocumentPtr open(const std::string& uri, const std::string& path, const std::string& language,
                   std::int64_t version, std::string text);
  // The new version, or null when the document is not open.
  DocumentPtr change(const std::string& uri, std::int64_t version,
                     const std::vector<ContentChange>& changes, Encoding encoding);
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

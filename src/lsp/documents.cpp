#include "lsp/documents.h"

#include <utility>

#include "lsp/errors.h"
#include "lsp/messages.h"

namespace folixa::lsp {

void apply_changes(std::string& text, const std::vector<ContentChange>& changes,
                   Encoding encoding) {
  std::string changed = text;
  LineIndex lines(changed);
  apply_changes(changed, lines, changes, encoding);
  text = std::move(changed);
}

void apply_changes(std::string& text, LineIndex& lines, const std::vector<ContentChange>& changes,
                   Encoding encoding) {
  for (const ContentChange& change : changes) {
    if (!change.range) {
      text = change.text;
    } else {
      const std::size_t from = lines.offset(text, change.range->start, encoding);
      const std::size_t to = lines.offset(text, change.range->end, encoding);
      if (to < from) throw ResponseError(ErrorCode::kInvalidParams, messages::kRangeBackwards);
      text.replace(from, to - from, change.text);
    }
    lines = LineIndex(text);
  }
}

DocumentPtr DocumentStore::open(const std::string& uri, const std::string& path,
                                const std::string& language, std::int64_t version,
                                std::string text) {
  auto document = std::make_shared<Document>();
  document->uri = uri;
  document->path = path;
  document->language = language;
  document->version = version;
  document->lines = LineIndex(text);
  document->text = std::move(text);
  const std::lock_guard lock(mutex_);
  document->generation = ++generation_;
  documents_[uri] = document;
  return document;
}

DocumentPtr DocumentStore::change(const std::string& uri, std::int64_t version,
                                  const std::vector<ContentChange>& changes, Encoding encoding) {
  DocumentPtr old = find(uri);
  if (!old) return nullptr;
  auto document = std::make_shared<Document>();
  document->uri = old->uri;
  document->path = old->path;
  document->language = old->language;
  document->text = old->text;
  document->lines = old->lines;
  apply_changes(document->text, document->lines, changes, encoding);
  document->version = version;
  const std::lock_guard lock(mutex_);
  document->generation = ++generation_;
  documents_[uri] = document;
  return document;
}

void DocumentStore::close(const std::string& uri) {
  const std::lock_guard lock(mutex_);
  documents_.erase(uri);
}

DocumentPtr DocumentStore::find(const std::string& uri) const {
  const std::lock_guard lock(mutex_);
  const auto found = documents_.find(uri);
  return found == documents_.end() ? nullptr : found->second;
}

DocumentPtr DocumentStore::find_path(const std::string& path) const {
  const std::lock_guard lock(mutex_);
  for (const auto& [uri, document] : documents_) {
    if (!path.empty() && document->path == path) return document;
  }
  return nullptr;
}

std::vector<DocumentPtr> DocumentStore::all() const {
  const std::lock_guard lock(mutex_);
  std::vector<DocumentPtr> documents;
  documents.reserve(documents_.size());
  for (const auto& [uri, document] : documents_) documents.push_back(document);
  return documents;
}

void DocumentStore::while_current(const std::string& uri, std::uint64_t generation,
                                  const std::function<void()>& action) const {
  const std::lock_guard lock(mutex_);
  const auto found = documents_.find(uri);
  if (found != documents_.end() && found->second->generation == generation) action();
}

}  // namespace folixa::lsp

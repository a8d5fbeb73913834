#include "lsp/documents.h"

#include <utility>

#include "lsp/messages.h"

namespace folixa::lsp {

Position position_from(const Json& position) {
  return {position_number(position, "line"), position_number(position, "character")};
}

Range range_from(const Json& range) {
  return {position_from(member(range, "start")), position_from(member(range, "end"))};
}

void apply_changes(std::string& text, const Json& changes, Encoding encoding) {
  std::string changed = text;
  LineIndex lines(changed);
  apply_changes(changed, lines, changes, encoding);
  text = std::move(changed);
}

void apply_changes(std::string& text, LineIndex& text_lines, const Json& changes,
                   Encoding encoding) {
  if (!changes.is_array()) {
    throw ResponseError(ErrorCode::kInvalidParams,
                        messages::wrong_member("contentChanges", "array"));
  }
  std::string& changed = text;
  LineIndex& lines = text_lines;
  for (const Json& change : changes) {
    const std::string replacement = string_member(change, "text");
    const Json* range = optional_member(change, "range");
    if (range == nullptr) {
      changed = replacement;
    } else {
      const Range replaced = range_from(*range);
      const std::size_t from = lines.offset(changed, replaced.start, encoding);
      const std::size_t to = lines.offset(changed, replaced.end, encoding);
      if (to < from) {
        throw ResponseError(ErrorCode::kInvalidParams, messages::kRangeBackwards);
      }
      changed.replace(from, to - from, replacement);
    }
    lines = LineIndex(changed);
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

DocumentPtr DocumentStore::change(const std::string& uri, std::int64_t version, const Json& changes,
                                  Encoding encoding) {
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

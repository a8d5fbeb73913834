#include "lsp/documents.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "lsp/errors.h"
#include "lsp/messages.h"

namespace folixa::lsp {

namespace {

// A text being changed, with a gap where the last change was made: a change near the one
// before it costs the bytes between them and its own, not the whole text, so that a
// didChange of many edits in order (a replace-all, from the last to the first or the first
// to the last) costs one pass. The starts of its lines are kept the same way: those at or
// before the gap counted from the text's start, those after it from its end, which a change
// at the gap leaves as they are.
class EditBuffer {
 public:
  explicit EditBuffer(std::string text) : bytes_(std::move(text)) { reset(); }

  // Takes a whole new text.
  void assign(std::string_view text) {
    bytes_.assign(text);
    reset();
  }

  // The offset where `position` falls, as LineIndex::offset finds it.
  std::size_t offset(Position position, Encoding encoding) {
    if (position.line >= line_count()) return size();
    const std::size_t begin = line_start(position.line);
    const std::size_t end =
        position.line + 1 < line_count() ? line_start(position.line + 1) : size();
    move_gap(begin);
    std::string_view line(bytes_.data() + gap_end_, end - begin);
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::size_t at = 0;
    std::uint32_t counted = 0;
    while (at < line.size()) {
      const Character character = character_at(line, at, encoding);
      if (counted + character.units > position.character) break;
      counted += character.units;
      at += character.bytes;
    }
    return begin + std::min(at, line.size());
  }

  // Replaces the bytes [from, to) with `replacement`.
  void replace(std::size_t from, std::size_t to, std::string_view replacement) {
    const std::size_t old_size = size();
    move_gap(from);
    gap_end_ += to - from;
    // The line starts that the change can move: those that depend on a byte removed, and
    // the one at `from`, which depends on the byte after it.
    if (from > 0 && before_.back() == from) before_.pop_back();
    while (!after_.empty() && old_size - after_.back() <= to) after_.pop_back();
    if (gap_end_ - gap_begin_ < replacement.size()) grow(replacement.size());
    std::copy(replacement.begin(), replacement.end(),
              bytes_.begin() + static_cast<std::ptrdiff_t>(gap_begin_));
    gap_begin_ += replacement.size();
    for (std::size_t start = std::max<std::size_t>(from, 1); start <= gap_begin_; ++start) {
      if (starts_line(start)) before_.push_back(start);
    }
  }

  // The text, once every change is made.
  std::string take() {
    move_gap(size());
    bytes_.resize(gap_begin_);
    return std::move(bytes_);
  }

 private:
  [[nodiscard]] std::size_t size() const { return bytes_.size() - (gap_end_ - gap_begin_); }
  [[nodiscard]] std::size_t line_count() const { return before_.size() + after_.size(); }
  [[nodiscard]] std::size_t line_start(std::size_t line) const {
    if (line < before_.size()) return before_[line];
    return size() - after_[after_.size() - 1 - (line - before_.size())];
  }
  [[nodiscard]] char byte_at(std::size_t at) const {
    return bytes_[at < gap_begin_ ? at : at + (gap_end_ - gap_begin_)];
  }
  // Whether a line starts at `at` (> 0), as LineIndex splits lines: after "\n", "\r\n"
  // and a "\r" that no "\n" follows.
  [[nodiscard]] bool starts_line(std::size_t at) const {
    const char before = byte_at(at - 1);
    return before == '\n' || (before == '\r' && (at == size() || byte_at(at) != '\n'));
  }

  void reset() {
    gap_begin_ = gap_end_ = bytes_.size();
    before_.assign(1, 0);
    after_.clear();
    for (std::size_t at = 1; at <= bytes_.size(); ++at) {
      if (starts_line(at)) before_.push_back(at);
    }
  }

  void move_gap(std::size_t to) {
    if (to < gap_begin_) {
      const std::size_t count = gap_begin_ - to;
      std::copy_backward(bytes_.begin() + static_cast<std::ptrdiff_t>(to),
                         bytes_.begin() + static_cast<std::ptrdiff_t>(gap_begin_),
                         bytes_.begin() + static_cast<std::ptrdiff_t>(gap_end_));
      gap_begin_ = to;
      gap_end_ -= count;
      while (before_.back() > to) {
        after_.push_back(size() - before_.back());
        before_.pop_back();
      }
    } else if (to > gap_begin_) {
      const std::size_t count = to - gap_begin_;
      std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(gap_end_),
                bytes_.begin() + static_cast<std::ptrdiff_t>(gap_end_ + count),
                bytes_.begin() + static_cast<std::ptrdiff_t>(gap_begin_));
      gap_begin_ = to;
      gap_end_ += count;
      while (!after_.empty() && size() - after_.back() <= to) {
        before_.push_back(size() - after_.back());
        after_.pop_back();
      }
    }
  }

  // Makes the gap hold at least `needed` bytes, and room for as many changes again.
  void grow(std::size_t needed) {
    const std::size_t tail = bytes_.size() - gap_end_;
    const std::size_t gap = needed + size() / 2 + 64;
    std::string grown(gap_begin_ + gap + tail, '\0');
    std::copy(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(gap_begin_),
              grown.begin());
    std::copy(bytes_.end() - static_cast<std::ptrdiff_t>(tail), bytes_.end(),
              grown.end() - static_cast<std::ptrdiff_t>(tail));
    bytes_ = std::move(grown);
    gap_end_ = gap_begin_ + gap;
  }

  std::string bytes_;  // the text before the gap, the gap, the text after it
  std::size_t gap_begin_ = 0;
  std::size_t gap_end_ = 0;
  std::vector<std::size_t> before_;  // line starts at or before the gap, from the start
  std::vector<std::size_t> after_;   // line starts after the gap, from the end, nearest last
};

}  // namespace

void apply_changes(std::string& text, const std::vector<ContentChange>& changes,
                   Encoding encoding) {
  std::string changed = text;
  LineIndex lines;
  apply_changes(changed, lines, changes, encoding);
  text = std::move(changed);
}

void apply_changes(std::string& text, LineIndex& lines, const std::vector<ContentChange>& changes,
                   Encoding encoding) {
  EditBuffer buffer(std::move(text));
  try {
    for (const ContentChange& change : changes) {
      if (!change.range) {
        buffer.assign(change.text);
        continue;
      }
      const std::size_t from = buffer.offset(change.range->start, encoding);
      const std::size_t to = buffer.offset(change.range->end, encoding);
      if (to < from) throw ResponseError(ErrorCode::kInvalidParams, messages::kRangeBackwards);
      buffer.replace(from, to, change.text);
    }
  } catch (...) {
    text = buffer.take();
    lines = LineIndex(text);
    throw;
  }
  text = buffer.take();
  lines = LineIndex(text);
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

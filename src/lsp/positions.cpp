/*
 * Converts between byte offsets in a text and the line and character positions that LSP clients
 * use. LineIndex records where each line starts; its lookups are handed the text again, which must
 * be the one the index was built from. Within a line they walk from its start, one character_at
 * step at a time, counting units of the chosen encoding. The same test for a valid sequence
 * decides what to_utf8 passes through unchanged.
 */
#include "lsp/positions.h"

#include <algorithm>

#include "check/printable.h"

namespace folixa::lsp {

namespace {

// The length of the valid UTF-8 sequence at `at`, or 0 when there is none.
std::size_t sequence_length(std::string_view text, std::size_t at) {
  // `at` must lie inside the text, since text[at] is read unchecked.
  return static_cast<unsigned char>(text[at]) < 0x80 ? 1 : check::utf8_sequence(text.substr(at));
}

}  // namespace

Character character_at(std::string_view text, std::size_t at, Encoding encoding) {
  const std::size_t length = sequence_length(text, at);
  if (length == 0) return {1, encoding == Encoding::kUtf8 ? 2U : 1U};  // Latin-1
  if (encoding == Encoding::kUtf8) return {length, static_cast<std::uint32_t>(length)};
  // A four-byte sequence is a code point above U+FFFF, which UTF-16 writes as a surrogate pair.
  return {length, length == 4 ? 2U : 1U};
}

std::size_t units(std::string_view text, Encoding encoding) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Character character = character_at(text, at, encoding);
    at += character.bytes;
    count += character.units;
  }
  return count;
}

std::string to_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = sequence_length(bytes, at);
    if (length > 0) {
      text.append(bytes.substr(at, length));
      at += length;
    } else {
      const auto byte = static_cast<unsigned char>(bytes[at++]);
      // Only bytes from 0x80 up get here, so two bytes suffice: 0xE9 becomes 0xC3 0xA9.
      text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return text;
}

LineIndex::LineIndex(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\n') {
      starts_.push_back(at + 1);
    } else if (text[at] == '\r') {
      // Skipping the "\n" keeps a pair from counting as two line ends: "a\r\nb" gives the starts 0
      // and 3.
      if (at + 1 < text.size() && text[at + 1] == '\n') ++at;
      starts_.push_back(at + 1);
    }
  }
}

Span LineIndex::line_span(std::string_view text, std::size_t line) const {
  if (line >= starts_.size()) return {text.size(), text.size()};
  const std::size_t begin = starts_[line];
  std::size_t end = line + 1 < starts_.size() ? starts_[line + 1] : text.size();
  if (end > begin && text[end - 1] == '\n') --end;
  if (end > begin && text[end - 1] == '\r') --end;
  return {begin, end};
}

std::size_t LineIndex::offset(std::string_view text, Position position, Encoding encoding) const {
  if (position.line >= starts_.size()) return text.size();
  const Span line = line_span(text, position.line);
  std::size_t at = line.begin;
  std::uint32_t counted = 0;
  while (at < line.end) {
    const Character character = character_at(text, at, encoding);
    // Stops before a character that would pass the target: for character 1 inside a leading
    // surrogate pair, 0 + 2 > 1, so the offset stays at the pair's first byte.
    if (counted + character.units > position.character) break;
    counted += character.units;
    at += character.bytes;
  }
  return std::min(at, line.end);
}

Position LineIndex::position(std::string_view text, std::size_t offset, Encoding encoding) const {
  offset = std::min(offset, text.size());
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
  const auto line = static_cast<std::size_t>(after - starts_.begin()) - 1;
  // An offset inside a line end counts as the line's end, one inside a character as the
  // character's start.
  const std::size_t stop = std::min(offset, line_span(text, line).end);
  std::size_t at = starts_[line];
  std::uint32_t counted = 0;
  while (at < stop) {
    const Character character = character_at(text, at, encoding);
    if (at + character.bytes > stop) break;
    counted += character.units;
    at += character.bytes;
  }
  return {static_cast<std::uint32_t>(line), counted};
}

Range LineIndex::range(std::string_view text, Span span, Encoding encoding) const {
  return {position(text, span.begin, encoding), position(text, span.end, encoding)};
}

}  // namespace folixa::lsp

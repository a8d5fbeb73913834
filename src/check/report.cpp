#include "check/report.h"

#include <algorithm>
#include <cstring>

#include "check/messages.h"

namespace folixa::check {

namespace {

// A line longer than this is shown as a window around the column, as a terminal line.
constexpr std::size_t kLongLine = 160;
// How much of a long line is shown, and how much of it comes before the column.
constexpr std::size_t kWindow = 100;
constexpr std::size_t kWindowLead = 40;
// Output is handed on in blocks of about this size.
constexpr std::size_t kOutputBlock = std::size_t{64} << 10;

// The length of the valid UTF-8 sequence at the start of `bytes`, or 0.
std::size_t utf8_sequence(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  std::uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1FU;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0FU;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07U;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0U) != 0x80U) return 0;
    code = (code << 6U) | (byte(i) & 0x3FU);
  }
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  if (overlong || surrogate || code > 0x10FFFF) return 0;
  return length;
}

// Appends the printable form of the first character of `bytes` to `out`; returns how many
// bytes it took and, in `columns`, how wide it shows.
std::size_t append_printable(std::string_view bytes, std::string& out, std::size_t& columns) {
  const auto byte = static_cast<unsigned char>(bytes[0]);
  if (byte >= 0x20 && byte < 0x7F) {
    out += static_cast<char>(byte);
    columns = 1;
    return 1;
  }
  if (byte == '\t') {
    out += '\t';
    columns = 1;
    return 1;
  }
  if (byte >= 0x80) {
    if (const std::size_t length = utf8_sequence(bytes)) {
      out.append(bytes.substr(0, length));
      columns = 1;
      return length;
    }
    if (byte >= 0xA0) {  // Latin-1, as two bytes of UTF-8
      out += static_cast<char>(0xC0U | (byte >> 6U));
      out += static_cast<char>(0x80U | (byte & 0x3FU));
      columns = 1;
      return 1;
    }
  }
  constexpr std::string_view kHex = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[byte >> 4U];
  out += kHex[byte & 0x0FU];
  columns = 4;
  return 1;
}

// Steps back to the start of a UTF-8 character, so that a window never cuts one.
std::size_t character_start(std::string_view line, std::size_t at) {
  std::size_t steps = 0;
  while (at > 0 && steps < 3 && (static_cast<unsigned char>(line[at]) & 0xC0U) == 0x80U) {
    --at;
    ++steps;
  }
  return at;
}

// The line as shown and the caret line under byte `column` of it.
std::pair<std::string, std::string> excerpt(std::string_view line, std::size_t column) {
  std::size_t from = 0;
  std::size_t to = line.size();
  if (line.size() > kLongLine) {
    from = character_start(line, column > kWindowLead ? column - kWindowLead : 0);
    to = std::min(line.size(), from + kWindow);
    if (to < line.size()) to = character_start(line, to);
    if (column >= to) to = std::min(line.size(), column + 1);
  }
  std::string shown = from > 0 ? "..." : "";
  std::string caret(shown.size(), ' ');
  for (std::size_t at = from; at < to;) {
    std::size_t columns = 0;
    const bool before = at < column;
    const char first = line[at];
    at += append_printable(line.substr(at, to - at), shown, columns);
    if (before) caret.append(columns, first == '\t' ? '\t' : ' ');
  }
  if (to < line.size()) shown += "...";
  caret += '^';
  return {shown, caret};
}

}  // namespace

std::string printable(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    std::size_t columns = 0;
    bytes.remove_prefix(append_printable(bytes, out, columns));
  }
  return out;
}

FileId Report::add_file(std::string name, std::string_view text, bool has_text) {
  files_.push_back({std::move(name), text, has_text, {}});
  return static_cast<FileId>(files_.size() - 1);
}

void Report::forget_text(FileId file) {
  files_[file].text = {};
  files_[file].has_text = false;
  files_[file].line_starts = {};
}

bool Report::first_time(Place place, Rule rule) {
  const std::uint64_t key = (std::uint64_t{place.file} << 8U) | static_cast<std::uint8_t>(rule);
  return claimed_.emplace(key, place.offset).second;
}

void Report::print(const Finding& finding) {
  if (!first_time(finding.place, finding.rule)) return;
  if (finding.severity == Severity::kError) ++errors_;
  if (finding.severity == Severity::kWarning) ++warnings_;
  print_place(finding.severity, finding.place, finding.text);
  for (const Note& note : finding.notes) print_place(Severity::kNote, note.place, note.text);
}

void Report::print_place(Severity severity, Place place, std::string_view text) {
  namespace words = check_messages;
  File& file = files_[place.file];
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::string_view content;
  if (file.has_text) {
    if (file.line_starts.empty()) {
      file.line_starts.push_back(0);
      const char* const begin = file.text.data();
      const char* const end = begin + file.text.size();
      for (const char* at = begin; at < end;) {
        const auto* newline =
            static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
        if (newline == nullptr) break;
        at = newline + 1;
        file.line_starts.push_back(static_cast<std::uint64_t>(at - begin));
      }
    }
    const std::uint64_t offset = std::min<std::uint64_t>(place.offset, file.text.size());
    const auto next = std::upper_bound(file.line_starts.begin(), file.line_starts.end(), offset);
    line = static_cast<std::uint64_t>(next - file.line_starts.begin()) - 1;
    const std::uint64_t start = file.line_starts[line];
    column = offset - start;
    content = file.text.substr(start);
    content = content.substr(0, content.find('\n'));
  }
  const std::string_view keyword = severity == Severity::kError     ? words::kError
                                   : severity == Severity::kWarning ? words::kWarning
                                                                    : words::kNote;
  put(file.name);
  put(":" + std::to_string(line + 1) + ":" + std::to_string(column + 1) + ": ");
  put(keyword);
  put(": ");
  put(text);
  put("\n");
  if (!file.has_text) return;
  const auto [shown, caret] = excerpt(content, static_cast<std::size_t>(column));
  put(shown);
  put("\n");
  put(caret);
  put("\n");
}

void Report::put(std::string_view text) {
  buffer_.append(text);
  if (buffer_.size() >= kOutputBlock) flush();
}

void Report::flush() {
  if (buffer_.empty()) return;
  out_.write(buffer_.data(), buffer_.size());
  buffer_.clear();
}

}  // namespace folixa::check

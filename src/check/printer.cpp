#include "check/printer.h"

#include <algorithm>
#include <cstring>

#include "check/messages.h"
#include "check/printable.h"

namespace folixa::check {

namespace {

// A line longer than this is shown as a window around the column, as a terminal line.
constexpr std::size_t kLongLine = 160;
// How much of a long line is shown, and how much of it comes before the column.
constexpr std::size_t kWindow = 100;
constexpr std::size_t kWindowLead = 40;
// Output is handed on in blocks of about this size.
constexpr std::size_t kOutputBlock = std::size_t{64} << 10;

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

const std::vector<std::uint64_t>& CompilerFormat::line_starts(FileId file, std::string_view text) {
  std::vector<std::uint64_t>& starts = line_starts_[file];
  if (!starts.empty()) return starts;
  starts.push_back(0);
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  for (const char* at = begin; at < end;) {
    const auto* newline =
        static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    if (newline == nullptr) break;
    at = newline + 1;
    starts.push_back(static_cast<std::uint64_t>(at - begin));
  }
  return starts;
}

void CompilerFormat::take(const Finding& finding, const Report& report) {
  print_place(finding.severity, finding.place, finding.text, report);
  for (const Note& note : finding.notes) {
    print_place(Severity::kNote, note.place, note.text, report);
  }
}

void CompilerFormat::forget(FileId file) {
  line_starts_.erase(file);
}

void CompilerFormat::print_place(Severity severity, Place place, std::string_view text,
                                 const Report& report) {
  namespace words = check_messages;
  const CheckedFile& file = report.file(place.file);
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::string_view content;
  if (file.has_text) {
    const std::vector<std::uint64_t>& starts = line_starts(place.file, file.text);
    const std::uint64_t offset = std::min<std::uint64_t>(place.offset, file.text.size());
    const auto next = std::upper_bound(starts.begin(), starts.end(), offset);
    line = static_cast<std::uint64_t>(next - starts.begin()) - 1;
    const std::uint64_t start = starts[line];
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

void CompilerFormat::put(std::string_view text) {
  buffer_.append(text);
  if (buffer_.size() >= kOutputBlock) flush();
}

void CompilerFormat::flush() {
  if (buffer_.empty()) return;
  out_.write(buffer_.data(), buffer_.size());
  buffer_.clear();
}

}  // namespace folixa::check

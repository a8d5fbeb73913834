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

// A line as shown, and the caret line under it.
struct Shown {
  std::string line;
  std::string caret;
};

// The line as shown and the caret line under byte `column` of it. `line` is the line, or as
// much of it as a window can show, and `continues` tells that the line goes on after it.
// Tabs are expanded to the next multiple of kTabStop, as GCC shows them.
Shown excerpt(std::string_view line, std::size_t column, bool continues) {
  std::size_t from = 0;
  std::size_t to = line.size();
  bool cut_after = continues;
  if (line.size() > kLongLine || continues) {
    from = character_start(line, column > kWindowLead ? column - kWindowLead : 0);
    to = std::min(line.size(), from + kWindow);
    if (to < line.size()) to = character_start(line, to);
    if (column >= to) to = std::min(line.size(), column + 1);
    cut_after = to < line.size() || continues;
  }
  Shown shown;
  if (from > 0) shown.line = "...";
  std::size_t width = shown.line.size();  // columns shown so far
  std::size_t caret_at = width;
  for (std::size_t at = from; at < to;) {
    const std::size_t run = plain_run(line.substr(at, to - at));
    if (run > 0) {
      if (column >= at && column < at + run) caret_at = width + (column - at);
      shown.line.append(line.substr(at, run));
      width += run;
      at += run;
      continue;
    }
    if (at == column) caret_at = width;
    if (line[at] == '\t') {
      const std::size_t spaces = kTabStop - width % kTabStop;
      shown.line.append(spaces, ' ');
      width += spaces;
      ++at;
      continue;
    }
    std::size_t columns = 0;
    at += append_printable(line.substr(at, to - at), shown.line, columns);
    width += columns;
  }
  if (column >= to) caret_at = width;
  if (cut_after) shown.line += "...";
  shown.caret.assign(caret_at, ' ');
  shown.caret += '^';
  return shown;
}

// GCC's gutter: the line number right-aligned in at least this many columns.
constexpr std::size_t kGutterDigits = 5;

std::string gutter(std::string_view number) {
  const std::size_t width = std::max(kGutterDigits, number.size());
  return std::string(width - number.size(), ' ') + std::string(number) + " | ";
}

// A file name or an edit's text as GCC quotes it in a fix-it line: backslash, quote, tab and
// newline escaped, any other byte that is no printable ASCII in three octal digits.
std::string escaped(std::string_view bytes) {
  std::string text = "\"";
  for (const char byte : bytes) {
    const auto code = static_cast<unsigned char>(byte);
    switch (byte) {
      case '\\':
        text += "\\\\";
        break;
      case '"':
        text += "\\\"";
        break;
      case '\t':
        text += "\\t";
        break;
      case '\n':
        text += "\\n";
        break;
      default:
        if (code >= 0x20 && code < 0x7F) {
          text += byte;
        } else {
          text += '\\';
          text += static_cast<char>('0' + code / 64);
          text += static_cast<char>('0' + code / 8 % 8);
          text += static_cast<char>('0' + code % 8);
        }
    }
  }
  return text + "\"";
}

}  // namespace

void CompilerFormat::take(const Finding& finding, const Report& report) {
  print_place(finding.severity, finding.place, finding.text, report);
  if (options_.parseable_fixits) print_fixits(finding, report);
  for (const Note& note : finding.notes) {
    print_place(Severity::kNote, note.place, note.text, report);
  }
}

void CompilerFormat::forget(FileId file) {
  locators_.erase(file);
}

LineLocator* CompilerFormat::locator(FileId file, const Report& report) {
  const CheckedFile& checked = report.file(file);
  if (!checked.has_text) return nullptr;
  std::unique_ptr<LineLocator>& kept = locators_[file];
  if (!kept) kept = std::make_unique<LineLocator>(checked.text, options_.columns);
  return kept.get();
}

void CompilerFormat::print_fixits(const Finding& finding, const Report& report) {
  for (const Fix& fix : finding.fixes) {
    for (const Edit& edit : fix.edits) {
      LineLocator* const lines = locator(edit.range.file, report);
      if (lines == nullptr) continue;
      // Columns in bytes, whatever unit the findings' columns are counted in.
      const auto at = [&](std::uint64_t offset) {
        const Position position = lines->locate(offset);
        return std::to_string(position.line + 1) + ":" +
               std::to_string(offset - position.line_start + 1);
      };
      const std::string start = at(edit.range.offset);
      put("fix-it:" + escaped(report.file(edit.range.file).name) + ":{" + start + "-" +
          at(std::max(edit.range.end, edit.range.offset)) + "}:" + escaped(edit.text) + "\n");
    }
  }
}

void CompilerFormat::print_place(Severity severity, Place place, std::string_view text,
                                 const Report& report) {
  namespace words = check_messages;
  const CheckedFile& file = report.file(place.file);
  Position position;
  LineLocator* const lines = locator(place.file, report);
  if (lines != nullptr) position = lines->locate(place.offset);
  const std::string_view keyword = severity == Severity::kError     ? words::kError
                                   : severity == Severity::kWarning ? words::kWarning
                                                                    : words::kNote;
  put(printable(file.name));
  put(":" + std::to_string(position.line + 1) + ":" + std::to_string(position.column + 1) + ": ");
  put(keyword);
  put(": ");
  put(text);
  put("\n");
  if (lines == nullptr || !options_.show_line) return;
  const std::uint64_t offset = std::min<std::uint64_t>(place.offset, file.text.size());
  const std::uint64_t column = offset - position.line_start;
  // As much of the line as a window around the column can show, and no more: a long line
  // with many findings is not read whole for each.
  const std::uint64_t wanted = std::max<std::uint64_t>(kLongLine + 1, column + kWindow + 8);
  const std::uint64_t end = lines->line_end(position.line_start, wanted);
  const bool continues =
      end - position.line_start == wanted && end < file.text.size() && file.text[end] != '\n';
  const Shown shown =
      excerpt(file.text.substr(position.line_start, end - position.line_start), column, continues);
  const std::string number = std::to_string(position.line + 1);
  put(gutter(number));
  put(shown.line);
  put("\n");
  put(gutter(std::string(number.size(), ' ')));
  put(shown.caret);
  put("\n");
}

void CompilerFormat::put(std::string_view text) {
  buffer_.append(text);
  if (buffer_.size() >= kOutputBlock) flush();
}

void CompilerFormat::flush() {
  if (buffer_.empty()) return;
  const bool written = out_.write(buffer_.data(), buffer_.size());
  buffer_.clear();
  if (!written) throw OutputFailed();
}

}  // namespace folixa::check

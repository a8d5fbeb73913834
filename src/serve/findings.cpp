#include "serve/findings.h"

#include <array>
#include <charconv>
#include <optional>

namespace folixa::serve {
namespace {

// The number that ends `text` right before `end`, and where it starts.
std::optional<std::pair<long, std::size_t>> number_before(std::string_view text, std::size_t end) {
  std::size_t start = end;
  while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
  if (start == end || end - start > 9) return std::nullopt;
  long value = 0;
  std::from_chars(text.data() + start, text.data() + end, value);
  return std::pair{value, start};
}

// FILE:LINE:COL: SEVERITY: TEXT, the file being everything before the first place where the
// rest of the line reads as such (a file name may hold colons).
std::optional<Finding> parse_finding(std::string_view line) {
  static constexpr std::array<std::string_view, 3> kSeverities{"error", "warning", "note"};
  for (std::size_t colon = line.find(": "); colon != std::string_view::npos;
       colon = line.find(": ", colon + 1)) {
    const auto col = number_before(line, colon);
    if (!col || col->second < 2 || line[col->second - 1] != ':') continue;
    const auto row = number_before(line, col->second - 1);
    if (!row || row->second < 2 || line[row->second - 1] != ':') continue;
    const std::string_view after = line.substr(colon + 2);
    for (const std::string_view severity : kSeverities) {
      if (after.starts_with(severity) && after.substr(severity.size()).starts_with(": ")) {
        return Finding{std::string(line.substr(0, row->second - 1)),
                       row->first,
                       col->first,
                       std::string(severity),
                       std::string(after.substr(severity.size() + 2)),
                       {},
                       {}};
      }
    }
  }
  return std::nullopt;
}

std::size_t blanks(std::string_view line, std::size_t from = 0) {
  while (from < line.size() && line[from] == ' ') ++from;
  return from;
}

// A caret line: blanks, then a caret, then only `^`, `~` and blanks.
bool is_caret(std::string_view line) {
  const std::size_t start = blanks(line);
  if (start == line.size() || line[start] != '^') return false;
  return line.find_first_not_of("^~ ", start) == std::string_view::npos;
}

// The width of a gutter `    3 | ` that starts `line`, or 0.
std::size_t numbered_gutter(std::string_view line) {
  std::size_t i = blanks(line);
  const std::size_t digits = i;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  if (i == digits || !line.substr(i).starts_with(" |")) return 0;
  return line.size() > i + 2 ? i + 3 : i + 2;
}

// The width of the empty gutter `      | ` before a caret, or 0.
std::size_t empty_gutter(std::string_view line) {
  const std::size_t i = blanks(line);
  if (i == 0 || i >= line.size() || line[i] != '|') return 0;
  return line.size() > i + 1 ? i + 2 : i + 1;
}

std::vector<std::string_view> split_lines(std::string_view output) {
  std::vector<std::string_view> lines;
  while (!output.empty()) {
    std::size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    output = end == std::string_view::npos ? std::string_view{} : output.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

BuildReport parse_build_output(std::string_view output) {
  BuildReport report;
  const std::vector<std::string_view> lines = split_lines(output);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::optional<Finding> finding = parse_finding(lines[i]);
    if (!finding) {
      report.rest.append(lines[i]);
      report.rest += '\n';
      continue;
    }
    if (i + 2 < lines.size()) {
      const std::string_view echoed = lines[i + 1];
      const std::string_view under = lines[i + 2];
      // With a gutter, both lines carry one; without, the second is a caret line and the
      // first is no finding of its own.
      const std::size_t gutter = numbered_gutter(echoed);
      const std::size_t caret_gutter = empty_gutter(under);
      if (gutter > 0 && caret_gutter > 0 && is_caret(under.substr(caret_gutter))) {
        finding->source = std::string(echoed.substr(gutter));
        finding->caret = std::string(under.substr(caret_gutter));
        i += 2;
      } else if (is_caret(under) && !parse_finding(echoed)) {
        finding->source = std::string(echoed);
        finding->caret = std::string(under);
        i += 2;
      }
    }
    report.findings.push_back(std::move(*finding));
  }
  return report;
}

bool says_nothing(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  const std::size_t colon = line.find(": ");
  if (colon == std::string_view::npos) return false;
  std::string_view program = line.substr(0, colon);
  program.remove_prefix(program.rfind('/') == std::string_view::npos ? 0 : program.rfind('/') + 1);
  const std::string_view message = line.substr(colon + 2);
  if (program == "ninja") return message == "no work to do.";
  // make, gmake, with its level in brackets.
  if (const std::size_t bracket = program.find('['); bracket != std::string_view::npos) {
    if (!program.ends_with(']')) return false;
    const std::string_view level = program.substr(bracket + 1, program.size() - bracket - 2);
    if (level.empty() || level.find_first_not_of("0123456789") != std::string_view::npos) {
      return false;
    }
    program = program.substr(0, bracket);
  }
  if (program != "make" && program != "gmake") return false;
  return message.starts_with("Nothing to be done for ") || message.ends_with(" is up to date.") ||
         message.starts_with("Entering directory ") || message.starts_with("Leaving directory ");
}

std::string lines_worth_showing(std::string& pending, bool ended) {
  std::string shown;
  std::size_t start = 0;
  for (std::size_t end = pending.find('\n'); end != std::string::npos;
       end = pending.find('\n', start)) {
    const std::string_view line(pending.data() + start, end - start);
    if (!says_nothing(line)) shown.append(line).append("\n");
    start = end + 1;
  }
  pending.erase(0, start);
  if (ended && !pending.empty()) {
    if (!says_nothing(pending)) shown += pending;
    pending.clear();
  }
  return shown;
}

}  // namespace folixa::serve

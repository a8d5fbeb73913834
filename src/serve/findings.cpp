#include "serve/findings.h"

#include <array>
#include <charconv>
#include <optional>
#include <set>
#include <tuple>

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
std::optional<Said> parse_finding(std::string_view line) {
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
        Said said;
        said.file = std::string(line.substr(0, row->second - 1));
        said.line = row->first;
        said.col = col->first;
        said.severity = std::string(severity);
        said.text = std::string(after.substr(severity.size() + 2));
        return said;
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

// The width of a gutter `    3 | ` that starts `line`, or 0, and the number it shows.
std::size_t numbered_gutter(std::string_view line, long& number) {
  std::size_t i = blanks(line);
  const std::size_t digits = i;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  if (i == digits || !line.substr(i).starts_with(" |")) return 0;
  const auto shown = number_before(line, i);
  number = shown ? shown->first : 0;
  return line.size() > i + 2 ? i + 3 : i + 2;
}

// A string as GCC quotes it in a fix-it line, from its opening quote; the text it stands
// for, and where the quoted string ends, or nullopt.
std::optional<std::pair<std::string, std::size_t>> quoted_string(std::string_view line,
                                                                 std::size_t at) {
  if (at >= line.size() || line[at] != '"') return std::nullopt;
  std::string text;
  for (std::size_t i = at + 1; i < line.size(); ++i) {
    const char byte = line[i];
    if (byte == '"') return std::pair{text, i + 1};
    if (byte != '\\') {
      text += byte;
      continue;
    }
    if (++i == line.size()) return std::nullopt;
    switch (line[i]) {
      case 't':
        text += '\t';
        break;
      case 'n':
        text += '\n';
        break;
      case '0':
      case '1':
      case '2':
      case '3': {
        if (i + 2 >= line.size()) return std::nullopt;
        int code = 0;
        for (std::size_t digit = i; digit < i + 3; ++digit) {
          if (line[digit] < '0' || line[digit] > '7') return std::nullopt;
          code = code * 8 + (line[digit] - '0');
        }
        text += static_cast<char>(code);
        i += 2;
        break;
      }
      default:
        text += line[i];
    }
  }
  return std::nullopt;
}

// A number and what follows it: the number, and where the rest starts.
std::optional<std::pair<long, std::size_t>> number_at(std::string_view line, std::size_t at) {
  std::size_t end = at;
  while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
  const auto number = number_before(line, end);
  if (!number || number->second != at) return std::nullopt;
  return std::pair{number->first, end};
}

// fix-it:"FILE":{LINE:COL-LINE:COL}:"TEXT"
std::optional<FixIt> parse_fixit(std::string_view line) {
  constexpr std::string_view kStart = "fix-it:";
  if (!line.starts_with(kStart)) return std::nullopt;
  const auto file = quoted_string(line, kStart.size());
  if (!file || line.substr(file->second, 2) != ":{") return std::nullopt;
  FixIt fixit;
  fixit.file = file->first;
  std::size_t at = file->second + 2;
  long* const numbers[] = {&fixit.line, &fixit.col, &fixit.end_line, &fixit.end_col};
  constexpr std::string_view kAfter[] = {":", "-", ":", "}:"};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto number = number_at(line, at);
    if (!number || line.substr(number->second, kAfter[i].size()) != kAfter[i]) {
      return std::nullopt;
    }
    *numbers[i] = number->first;
    at = number->second + kAfter[i].size();
  }
  const auto text = quoted_string(line, at);
  if (!text || text->second != line.size()) return std::nullopt;
  fixit.text = text->first;
  return fixit;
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

std::size_t BuildReport::counted() const {
  std::size_t count = 0;
  for (const Finding& finding : findings) {
    if (finding.severity != "note") ++count;
  }
  return count;
}

BuildReport parse_build_output(std::string_view output) {
  BuildReport report;
  const std::vector<std::string_view> lines = split_lines(output);
  // Each error or warning once: a build that checks its pages twice (make all check) says
  // the same of the same place twice.
  std::set<std::tuple<std::string, long, long, std::string, std::string>> seen;
  // What the notes and fix-its that follow belong to: the finding before them, or nothing
  // (a finding said again, whose notes were said with it).
  enum class Owner : std::uint8_t { kNone, kLast, kRepeated } owner = Owner::kNone;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (std::optional<FixIt> fixit = parse_fixit(lines[i])) {
      if (owner == Owner::kLast) report.findings.back().fixits.push_back(std::move(*fixit));
      if (owner != Owner::kNone) continue;
    }
    std::optional<Said> said = parse_finding(lines[i]);
    if (!said) {
      report.rest.append(lines[i]);
      report.rest += '\n';
      continue;
    }
    if (i + 2 < lines.size()) {
      const std::string_view echoed = lines[i + 1];
      const std::string_view under = lines[i + 2];
      // With a gutter, both lines carry one; without, the second is a caret line and the
      // first is no finding of its own.
      long number = 0;
      const std::size_t gutter = numbered_gutter(echoed, number);
      const std::size_t caret_gutter = empty_gutter(under);
      if (gutter > 0 && caret_gutter > 0 && is_caret(under.substr(caret_gutter))) {
        said->source = std::string(echoed.substr(gutter));
        said->caret = std::string(under.substr(caret_gutter));
        said->source_line = number;
        i += 2;
      } else if (is_caret(under) && !parse_finding(echoed)) {
        said->source = std::string(echoed);
        said->caret = std::string(under);
        i += 2;
      }
    }
    if (said->severity == "note" && owner != Owner::kNone) {
      if (owner == Owner::kLast) report.findings.back().notes.push_back(std::move(*said));
      continue;
    }
    if (said->severity != "note" &&
        !seen.emplace(said->file, said->line, said->col, said->severity, said->text).second) {
      owner = Owner::kRepeated;
      continue;
    }
    Finding finding;
    static_cast<Said&>(finding) = std::move(*said);
    report.findings.push_back(std::move(finding));
    owner = report.findings.back().severity == "note" ? Owner::kNone : Owner::kLast;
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
  if ((ended || pending.size() > kLongestHeldLine) && !pending.empty()) {
    if (!says_nothing(pending)) shown += pending;
    pending.clear();
  }
  return shown;
}

}  // namespace folixa::serve

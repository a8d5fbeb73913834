#include "check/definitions.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "check/messages.h"
#include "check/printable.h"
#include "check/suggest.h"
#include "expander/resolution.h"
#include "expander/scanner.h"
#include "macros/macro.h"

namespace folixa::check {

namespace msg = check_messages;

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::uint64_t kStoredBodyLimit = kBodyBuffer - 2;
// A declared count beyond this wraps around in its signed byte.
constexpr long long kLargestCount = std::numeric_limits<std::int8_t>::max();

char lower(char byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

bool same_letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view first_line(std::string_view text) {
  return text.substr(0, text.find('\n'));
}

std::string_view header_cause(std::string_view text) {
  if (text.empty()) return msg::kHeaderEmptyFile;
  const std::string_view line = first_line(text);
  if (line.substr(0, kByteOrderMark.size()) == kByteOrderMark) return msg::kHeaderByteOrderMark;
  if (line == kHeaderText) return msg::kHeaderNoNewline;  // the file holds nothing else
  const std::size_t last = line.find_last_not_of(" \t");
  if (last != std::string_view::npos && line.substr(0, last + 1) == kHeaderText) {
    return msg::kHeaderTrailingBlank;
  }
  if (same_letters(line, kHeaderText)) return msg::kHeaderCase;
  return msg::kHeaderOther;
}

// How far a line may be from the end keyword, its case, blanks and hyphens aside, and still
// be taken for a misspelling of it: "@end mcro", "@end-macro", "@edn macro".
constexpr std::size_t kEndLineEdits = 2;
// The end keyword as it is compared: lower case, without its blank.
constexpr std::string_view kEndLetters = "@endmacro";
// A body line that starts with one of these was most likely meant to end the definition.
constexpr std::array<std::string_view, 2> kEndLikeStarts = {"@end", "@fin"};

// Whether `line`, its case, blanks, tabs and hyphens set aside, lies within kEndLineEdits of
// the end keyword. Most body lines are rejected by their length or their letters alone,
// before any edit distance is worked out.
bool near_end_keyword(std::string_view line) {
  constexpr std::size_t kMostLetters = kEndLetters.size() + kEndLineEdits;
  static constexpr std::array<bool, 256> kInKeyword = [] {
    std::array<bool, 256> table{};
    for (const char letter : kEndLetters) table[static_cast<unsigned char>(letter)] = true;
    return table;
  }();
  std::array<char, kMostLetters> letters{};
  std::size_t count = 0;
  std::size_t shared = 0;  // letters that the keyword holds too
  for (const char byte : line) {
    if (byte == ' ' || byte == '\t' || byte == '-' || byte == '\n') continue;
    if (count == kMostLetters) return false;
    letters[count] = lower(byte);
    if (kInKeyword[static_cast<unsigned char>(letters[count])]) ++shared;
    ++count;
  }
  if (count + kEndLineEdits < kEndLetters.size() || shared + kEndLineEdits < kEndLetters.size()) {
    return false;
  }
  return edit_distance({letters.data(), count}, kEndLetters, kEndLineEdits) <= kEndLineEdits;
}

// Where the misspelling of an end line starts in `piece`, or npos: "@end", blanks or tabs or
// none, "macro", in any case, anywhere in the line; a line that starts with "@end" or "@fin"
// in any case, unless what follows is an invocation of a name `invokes` knows; or a line
// within kEndLineEdits of the end keyword, its case, blanks and hyphens aside. The exact end
// keyword never stands in a body piece.
template <typename Invokes>
std::size_t misspelt_end(std::string_view piece, Invokes invokes) {
  for (std::size_t at = piece.find('@'); at != std::string_view::npos;
       at = piece.find('@', at + 1)) {
    std::string_view rest = piece.substr(at + 1);
    if (rest.size() < 3 || !same_letters(rest.substr(0, 3), "end")) continue;
    rest.remove_prefix(3);
    rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(" \t")));
    if (rest.size() >= 5 && same_letters(rest.substr(0, 5), "macro")) return at;
  }
  const std::size_t start = piece.find_first_not_of(" \t");
  if (start == std::string_view::npos) return std::string_view::npos;
  const std::string_view line = piece.substr(start);
  for (const std::string_view like : kEndLikeStarts) {
    if (line.size() < like.size() || !same_letters(line.substr(0, like.size()), like)) continue;
    // The name an invocation there would have, up to the byte that ends it.
    const auto name_end =
        std::find_if(line.begin() + 1, line.end(), [](char byte) { return ends_name(byte); });
    const bool invocation = name_end != line.end() && (*name_end == ';' || *name_end == '{');
    if (!invocation ||
        !invokes(line.substr(1, static_cast<std::size_t>(name_end - line.begin() - 1)))) {
      return start;
    }
  }
  if (near_end_keyword(line)) return start;
  return std::string_view::npos;
}

// The first word of a piece, as the loader skips it before a name or a count.
std::string_view first_word(std::string_view piece) {
  const std::size_t start = piece.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  std::string_view word = piece.substr(start);
  return word.substr(0, std::min(word.find(' '), word.find('\n')));
}

// Why no invocation can reach a macro of this name, or nothing.
std::optional<std::string> unreachable_because(std::string_view name) {
  const NameCheck check = name_defect(name);
  switch (check.defect) {
    case NameDefect::kNone:
      return std::nullopt;
    case NameDefect::kEmpty:
      return std::string(msg::kNameEmpty);
    case NameDefect::kBreaks:
      switch (check.byte) {
        case ' ':
          return std::string(msg::kNameBlank);
        case '\0':
          return msg::name_holds(msg::kNul);
        default:
          return msg::name_holds("'" + std::string(1, check.byte) + "'");
      }
    case NameDefect::kTooLong:
      return msg::name_too_long(kNameLimit);
    case NameDefect::kLeadingAt:
      return std::string(msg::kNameStartsWithAt);
  }
  return std::nullopt;
}

// The name without the blanks around it, when that is a name an invocation can reach and
// another than `name`; empty otherwise.
std::string_view trimmed_name(std::string_view name) {
  const std::size_t first = name.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::string_view trimmed = name.substr(first, name.find_last_not_of(' ') + 1 - first);
  return trimmed.size() < name.size() && invocable(trimmed) ? trimmed : std::string_view{};
}

class DefinitionChecker {
 public:
  DefinitionChecker(std::string_view text, const ListaMacros& lista_macros, FileId file,
                    Report& report, StructureFindings said)
      : text_(text), lista_macros_(lista_macros), file_(file), report_(report), said_(said) {}

  void header() {
    print({Severity::kError,
           range(0, first_line(text_).size()),
           msg::bad_header(header_cause(text_), kHeaderText),
           {{range(0, first_line(text_).size()), std::string(msg::kStopsHere)}},
           Rule::kMacroFile});
  }

  // The bytes after the text as read could not be had.
  void unreadable() {
    print({Severity::kError,
           place(text_.size()),
           msg::cannot_read_macro_file(msg::file_problem(EIO, std::strerror(EIO))),
           {{place(text_.size()), std::string(msg::kStopsHere)}},
           Rule::kMacroFile});
  }

  void start_line(const MacroPlace& where, std::string_view name) {
    const std::string_view piece = piece_at(text_, where.start_line);
    if (first_word(piece) != kStartKeyword) {
      // Most likely a comment: what its "name" is matters little.
      const std::uint64_t keyword = where.start_line + piece.find(kStartKeyword);
      print({Severity::kWarning,
             range(keyword, keyword + kStartKeyword.size()),
             msg::start_not_first_word(printable(name)),
             {}});
      return;
    }
    const std::size_t value = value_offset(piece);
    const std::uint64_t name_at = where.start_line + (value == std::string_view::npos ? 0 : value);
    const Place name_place = range(name_at, name_at + name.size());
    if (const std::optional<std::string> why = unreachable_because(name)) {
      Finding finding{
          Severity::kWarning, name_place, msg::unreachable_name(printable(name), *why), {}};
      if (const std::string_view trimmed = trimmed_name(name); !trimmed.empty()) {
        finding.fixes.push_back(
            {msg::fix_trim(printable(trimmed)), {{name_place, std::string(trimmed)}}});
      }
      print(finding);
      return;
    }
    const Resolution builtin = classify_builtin(name);
    if (builtin.kind == Resolution::Kind::kFecha || builtin.kind == Resolution::Kind::kFichero) {
      print({Severity::kWarning, name_place, msg::hides_directive(printable(name)), {}});
    } else if (builtin.kind == Resolution::Kind::kReference) {
      print({Severity::kWarning,
             name_place,
             msg::hides_reference(printable(name), builtin.num_parametro),
             {}});
    }
  }

  void parameter_line(const MacroPlace& where) {
    if (where.pars_line == MacroPlace::kNoLine) return;
    const std::string_view piece = piece_at(text_, where.pars_line);
    const std::size_t value = value_offset(piece);
    if (value == std::string_view::npos) return;
    const DecimalNumber count = read_decimal(value_text(piece));
    if (count.value < 0 || count.value > kLargestCount) {
      const std::uint64_t at = where.pars_line + value;
      const auto count_end =
          static_cast<std::uint64_t>(count.written.data() - text_.data()) + count.written.size();
      print({Severity::kWarning,
             range(at, std::max(at, count_end)),
             msg::count_wraps(printable(count.written), count.low_byte, kLargestCount),
             {}});
    }
  }

  // The body pieces in [from, to): the lines folixa takes as body text.
  void body(std::string_view name, std::uint64_t from, std::uint64_t to, std::uint64_t end_line) {
    bool explained = false;    // a misspelt end line already says why the body runs on
    bool after_start = false;  // the piece before was a start line taken as body text
    for (LinePieces pieces(text_, from); pieces.next() && pieces.offset() < to;) {
      const std::string_view piece = pieces.piece();
      const std::uint64_t at = pieces.offset();
      const bool starts = first_word(piece) == kStartKeyword;
      const auto invokes = [this](std::string_view nombre) { return known(nombre); };
      const Place whole_line = line(at);
      if (const std::size_t misspelt = misspelt_end(piece, invokes);
          misspelt != std::string_view::npos) {
        // Past an end line folixa does not see, a definition that follows is body text: it
        // is lost without a word.
        Finding finding{Severity::kWarning,
                        range(at + misspelt, whole_line.end),
                        msg::misspelt_end(printable(name)),
                        {}};
        if (const std::uint64_t swallowed = next_start_like(at + piece.size(), to);
            swallowed != MacroPlace::kNoLine) {
          finding.severity = Severity::kError;
          finding.notes.push_back({line(swallowed), msg::swallowed_definition(printable(name))});
        }
        if (end_line != MacroPlace::kNoLine) {
          finding.notes.push_back({line(end_line), std::string(msg::kDefinitionEndsHere)});
        }
        finding.fixes.push_back(
            {std::string(msg::kFixEndLine), {{whole_line, std::string(kEndKeyword)}}});
        print(finding);
        explained = true;
      } else if (!explained && starts) {
        print(
            {Severity::kError,
             whole_line,
             msg::start_inside_body(printable(name)),
             {},
             Rule::kDefinition,
             {{std::string(msg::kFixEndBefore), {{place(at), std::string(kEndKeyword) + "\n"}}}}});
        explained = true;
      }
      // A parameter line right after a swallowed start line is explained with it.
      if (const std::size_t pars = piece.find(kParsKeyword);
          pars != std::string_view::npos && !after_start) {
        print({Severity::kWarning,
               range(at + pars, at + pars + kParsKeyword.size()),
               std::string(msg::kParsInBody),
               {}});
      }
      after_start = starts;
    }
    // An end keyword that starts inside the body was cut in two by the piece limit.
    const std::uint64_t search_to = std::min<std::uint64_t>(text_.size(), to + kEndKeyword.size());
    const std::string_view region = text_.substr(from, search_to - from);
    for (std::size_t at = region.find(kEndKeyword); at != std::string_view::npos && from + at < to;
         at = region.find(kEndKeyword, at + 1)) {
      print({Severity::kWarning,
             range(from + at, from + at + kEndKeyword.size()),
             msg::cut_end(printable(name), kLineChars),
             {}});
    }
  }

  // A definition that stops the load: the body runs to its end line or the end of the file.
  void stopped(const MacroPlace& where, std::string_view name, LoadStop stop) {
    std::uint64_t collected = 0;
    std::uint64_t at = where.body;
    std::uint64_t end_line = MacroPlace::kNoLine;
    for (LinePieces pieces(text_, where.body); pieces.next(); at = pieces.after()) {
      if (pieces.holds(kEndKeyword)) {
        end_line = pieces.offset();
        at = end_line;
        break;
      }
      collected += pieces.piece().size();
    }
    body(name, where.body, at, end_line);
    const std::string shown = printable(name);
    Finding finding{
        Severity::kError, line(where.start_line), msg::never_ends(shown), {}, Rule::kMacroFile};
    if (stop == LoadStop::kBodyTooLarge && end_line != MacroPlace::kNoLine) {
      finding.text = msg::body_too_large(shown, collected - 1, kStoredBodyLimit);
      finding.notes.push_back({line(end_line), std::string(msg::kDefinitionEndsHere)});
    } else if (end_line == MacroPlace::kNoLine) {
      // The end line the definition lacks, after the last line of the file.
      const bool ends_line = !text_.empty() && text_.back() == '\n';
      finding.fixes.push_back({std::string(msg::kFixAddEnd),
                               {{place(text_.size()), std::string(ends_line ? "" : "\n") +
                                                          std::string(kEndKeyword) + "\n"}}});
    }
    finding.notes.push_back({line(where.start_line), std::string(msg::kStopsHere)});
    print(finding);
  }

 private:
  [[nodiscard]] Place place(std::uint64_t offset) const { return {file_, offset}; }
  [[nodiscard]] Place range(std::uint64_t begin, std::uint64_t end) const {
    return {file_, begin, end};
  }
  // The line piece at `offset`, without its newline.
  [[nodiscard]] Place line(std::uint64_t offset) const {
    return range(offset, offset + piece_text_at(text_, offset).size());
  }
  void print(const Finding& finding) {
    switch (said_) {
      case StructureFindings::kAll:
        break;
      case StructureFindings::kErrors:
        if (finding.severity != Severity::kError) return;
        break;
      case StructureFindings::kStops:
        if (finding.rule != Rule::kMacroFile) return;
        break;
    }
    report_.add(finding);
  }
  // The first piece in [from, to) whose first word is the start keyword.
  [[nodiscard]] std::uint64_t next_start_like(std::uint64_t from, std::uint64_t to) const {
    for (LinePieces pieces(text_, from); pieces.next() && pieces.offset() < to;) {
      if (first_word(pieces.piece()) == kStartKeyword) return pieces.offset();
    }
    return MacroPlace::kNoLine;
  }
  // Whether an invocation of `nombre` does something: a macro of the file or a directive.
  [[nodiscard]] bool known(std::string_view nombre) const {
    return names_macro_or_directive(classify(lista_macros_, nombre).kind);
  }

  std::string_view text_;
  const ListaMacros& lista_macros_;
  FileId file_;
  Report& report_;
  StructureFindings said_;
};

}  // namespace

bool check_definitions(const LoadedFile& loaded, const ListaMacros& lista_macros,
                       std::string_view text, FileId file, Report& report, StructureFindings said) {
  DefinitionChecker checker(text, lista_macros, file, report, said);
  if (loaded.stop == LoadStop::kNotAMacroFile) {
    checker.header();
    return false;
  }
  for (std::uint32_t i = 0; i < lista_macros.size(); ++i) {
    const MacroPlace& where = loaded.places[i];
    checker.start_line(where, lista_macros[i].nombre);
    checker.parameter_line(where);
    checker.body(lista_macros[i].nombre, where.body, where.end_line, where.end_line);
  }
  if (loaded.stop == LoadStop::kNone) return true;
  if (loaded.stop == LoadStop::kReadError) {
    checker.unreadable();
    return false;
  }
  const MacroPlace& where = loaded.places.back();
  checker.start_line(where, loaded.stopped_in);
  checker.parameter_line(where);
  checker.stopped(where, loaded.stopped_in, loaded.stop);
  return false;
}

}  // namespace folixa::check

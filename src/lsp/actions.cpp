// Findings: folixa-check's own, from its rules, as diagnostics; and their quick fixes.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "check/definitions.h"
#include "check/expansion_check.h"
#include "check/messages.h"
#include "check/report.h"
#include "check/suggest.h"
#include "lsp/features.h"
#include "lsp/messages.h"

namespace folixa::lsp {

namespace {

constexpr check::FileId kMacroFileId = 0;
constexpr check::FileId kPageId = 1;
constexpr int kError = 1;
constexpr std::size_t kWindow = 4096;
constexpr int kWarning = 2;
constexpr int kInformation = 3;

// Keeps the findings that the report hands on.
class Kept final : public check::FindingSink {
 public:
  void take(const check::Finding& finding, const check::Report& /*report*/) override {
    findings.push_back(finding);
  }
  std::vector<check::Finding> findings;
};

int severity(check::Severity severity) {
  switch (severity) {
    case check::Severity::kError:
      return kError;
    case check::Severity::kWarning:
      return kWarning;
    case check::Severity::kNote:
      break;
  }
  return kInformation;
}

// A place in one of the two files, as a range: the invocation that starts there, else the
// one character, cut to its line.
struct Shown {
  const MacroFile& macros;
  const PageScan* page;
  Encoding encoding;
  std::string macro_uri;

  [[nodiscard]] Range range(check::Place place) const {
    const bool in_page = place.file == kPageId && page != nullptr;
    const std::string_view text =
        in_page ? std::string_view(page->text().read) : std::string_view(*macros.loaded.text);
    const auto begin = static_cast<std::size_t>(std::min<std::uint64_t>(place.offset, text.size()));
    std::size_t end = std::min(begin + 1, text.size());
    if (begin < text.size() && text[begin] == '@') {
      // The invocation that starts here, scanned again alone; its range is cut to its line
      // below, so a window of the text is enough.
      const std::vector<InvocationSpan> here =
          scan_invocations(text, text.substr(begin, std::min(kWindow, text.size() - begin)));
      if (!here.empty() && here.front().at == begin) end = here.front().end;
    }
    const std::size_t newline = text.find('\n', begin);
    if (newline != std::string_view::npos && newline > begin) end = std::min(end, newline);
    if (end == begin && newline == begin) end = begin;  // an empty line: an empty range
    return in_page ? page->range(begin, end, encoding) : macros.range(begin, end, encoding);
  }
  [[nodiscard]] std::string uri(check::Place place) const {
    return place.file == kPageId && page != nullptr ? page->uri() : macro_uri;
  }
};

Json diagnostic(const check::Finding& finding, const Range& range, const Shown& shown,
                const std::vector<check::Note>& notes, bool related) {
  Json item{{"range", range_json(range)},
            {"severity", severity(finding.severity)},
            {"source", "folixa"},
            {"code", std::string(check::rule_code(finding.rule))},
            {"message", finding.text}};
  if (related && !notes.empty()) {
    Json information = Json::array();
    for (const check::Note& note : notes) {
      information.push_back(
          {{"location", location_json(shown.uri(note.place), shown.range(note.place))},
           {"message", note.text}});
    }
    item["relatedInformation"] = std::move(information);
  } else if (!notes.empty()) {
    // A client that shows no notes gets them in the message, as folixa-check prints them.
    std::string text = finding.text;
    for (const check::Note& note : notes) text += "\n" + note.text;
    item["message"] = text;
  }
  return item;
}

}  // namespace

struct PreparedCheck {
  std::shared_ptr<const MacroFile> macros;
  std::string name;                      // as findings name it
  Kept structure;                        // the findings of the file's structure
  std::unique_ptr<check::Report> first;  // the report the checker was made with
  bool loads = false;                    // folixa goes past the structure
  std::unique_ptr<check::ExpansionChecker> checker;
  std::optional<Json> own;  // the file's findings alone, as diagnostics, once worked out
};

std::shared_ptr<PreparedCheck> prepare_check(std::shared_ptr<const MacroFile> macros,
                                             const Reloj& reloj) {
  auto prepared = std::make_shared<PreparedCheck>();
  prepared->macros = std::move(macros);
  const MacroFile& file = *prepared->macros;
  prepared->name = std::filesystem::path(file.path).filename().string();
  prepared->first = std::make_unique<check::Report>(prepared->structure, false);
  prepared->first->add_file(prepared->name, *file.loaded.text);
  prepared->loads = check::check_definitions(file.loaded, file.lista, *file.loaded.text,
                                             kMacroFileId, *prepared->first);
  if (prepared->loads) {
    prepared->checker = std::make_unique<check::ExpansionChecker>(
        check::MacroSource{file.lista, file.loaded.places, *file.loaded.text, kMacroFileId},
        *prepared->first, reloj);
  }
  return prepared;
}

Json macro_file_own(Features& /*features*/, PreparedCheck& prepared, const Shown& shown,
                    bool related) {
  if (prepared.own) return *prepared.own;
  Kept kept;
  check::Report report(kept, false);
  report.add_file(prepared.name, *prepared.macros->loaded.text);
  kept.findings = prepared.structure.findings;
  if (prepared.loads) {
    prepared.checker->start_report(report);
    prepared.checker->check_unreached(false);
  }
  Json own = Json::array();
  for (const check::Finding& finding : kept.findings) {
    own.push_back(diagnostic(finding, shown.range(finding.place), shown, finding.notes, related));
  }
  prepared.own = own;
  return own;
}

const std::shared_ptr<const MacroFile>& prepared_macros(const PreparedCheck& check) {
  return check.macros;
}

std::vector<Publication> findings(Features& features, const DocumentPtr& document) {
  Session& session = features.session();
  const Subject subject = features.subject_of(document);
  const std::shared_ptr<const MacroFile>& macros = subject.macros;
  const std::shared_ptr<const PageScan>& page = subject.page;
  Publication own{document->uri, document->version, document->generation, Json::array()};
  if (!macros) {
    // Nothing to check the page against: said once, where the editor shows messages.
    if (page && features.first_time_without_macros(document->uri)) {
      session.send(notification_message(
          "window/showMessage",
          {{"type", 2},
           {"message", messages::no_macro_file(
                           to_utf8(document->path.empty() ? document->uri : document->path))}}));
    }
    return {own};
  }

  const std::shared_ptr<PreparedCheck> prepared = features.prepared(macros);
  const Shown shown{*macros, page.get(), session.client.encoding, features.uri_for(macros->path)};
  const bool related = session.client.related_information;
  if (!page) {
    own.diagnostics =
        features.with_reached(*macros, macro_file_own(features, *prepared, shown, related));
    return {own};
  }
  Kept kept;
  check::Report report(kept, false);
  report.add_file(prepared->name, *macros->loaded.text);
  report.add_file(document->path, page->text().read);
  // The structure's findings belong to the macro file; a page shows them only when folixa
  // stops on them.
  if (!prepared->loads) {
    for (const check::Finding& finding : prepared->structure.findings) {
      if (finding.severity == check::Severity::kError) kept.findings.push_back(finding);
    }
  } else {
    prepared->checker->start_report(report);
    prepared->checker->check_page(page->text().read, kPageId);
  }

  Json in_macros = Json::array();
  for (const check::Finding& finding : kept.findings) {
    if (finding.place.file == kPageId) {
      own.diagnostics.push_back(
          diagnostic(finding, shown.range(finding.place), shown, finding.notes, related));
      continue;
    }
    // A problem in a body, or in the macro file: shown there, and on the page at the
    // invocation that leads there, with the way to it.
    in_macros.push_back(
        diagnostic(finding, shown.range(finding.place), shown, finding.notes, related));
    const auto from_page =
        std::find_if(finding.notes.rbegin(), finding.notes.rend(),
                     [](const check::Note& note) { return note.place.file == kPageId; });
    std::vector<check::Note> notes{{finding.place, finding.text}};
    for (const check::Note& note : finding.notes) {
      if (note.place.file != kPageId) notes.push_back(note);
    }
    const check::Place at =
        from_page != finding.notes.rend() ? from_page->place : check::Place{kPageId, 0};
    check::Finding moved = finding;
    moved.text = messages::in_macro_file(finding.text);
    own.diagnostics.push_back(diagnostic(moved, shown.range(at), shown, notes, related));
  }
  // The macro file shows what this page reached in it, beside its own findings.
  features.reached(*macros, document->uri, std::move(in_macros));
  const DocumentPtr open_macros = session.documents.find_path(macros->path);
  // Published with the version it was read from: a newer one is checked, and published, next.
  if (!open_macros || open_macros->generation != macros->generation) return {own};
  return {own, Publication{open_macros->uri, open_macros->version, open_macros->generation,
                           features.with_reached(
                               *macros, macro_file_own(features, *prepared, shown, related))}};
}

Json code_actions(Features& features, const Json& params) {
  const Subject subject = features.subject(params);
  Json actions = Json::array();
  const Json* context = optional_member(params, "context");
  if (context == nullptr || !subject.macros) return actions;
  const Document& document = *subject.document;
  const Encoding encoding = features.session().client.encoding;
  const std::string_view raw = document.text;
  const auto fix = [&](const std::string& title, const Json& diagnostic, const Range& range,
                       const std::string& text) {
    Json edit{{"range", range_json(range)}, {"newText", text}};
    actions.push_back({{"title", title},
                       {"kind", "quickfix"},
                       {"diagnostics", Json::array({diagnostic})},
                       {"isPreferred", true},
                       {"edit", {{"changes", {{document.uri, Json::array({edit})}}}}}});
  };
  for (const Json& diagnostic : context->value("diagnostics", Json::array())) {
    if (diagnostic.value("source", "") != "folixa" || !diagnostic.contains("range")) continue;
    const std::string code = diagnostic.value("code", "");
    const Position start = position_from(member(diagnostic["range"], "start"));
    const std::size_t at = document.lines.offset(raw, start, encoding);
    const Span line = document.lines.line_span(raw, start.line);
    if (code == check::rule_code(check::Rule::kUnknownName) && subject.page) {
      const std::optional<InvocationSpan> invocation =
          subject.page->invocation_near(subject.page->text().read_offset(at));
      if (!invocation || invocation->malformed) continue;
      const std::string_view name =
          std::string_view(subject.page->text().read)
              .substr(invocation->name.begin, invocation->name.end - invocation->name.begin);
      if (const auto closest = subject.macros->suggestions().closest(name)) {
        fix(check_messages::fix_rename(to_utf8(*closest)), diagnostic,
            subject.page->range(invocation->name.begin, invocation->name.end, encoding),
            to_utf8(*closest));
      }
    } else if (code == check::rule_code(check::Rule::kMalformed) && at < raw.size() &&
               raw[at] == '@') {
      fix(std::string(check_messages::kFixLiteralAt), diagnostic,
          document.lines.range(raw, {at, at}, encoding), "@");
    } else if ((code == check::rule_code(check::Rule::kDefinition) ||
                code == check::rule_code(check::Rule::kMacroFile)) &&
               subject.is_macro_file()) {
      const std::string_view text = raw.substr(line.begin, line.end - line.begin);
      const std::size_t keyword = text.find(kStartKeyword);
      if (keyword != std::string_view::npos && text.find(kEndKeyword) == std::string_view::npos) {
        // A definition's line: its name without blanks around it.
        const std::size_t value = value_offset(text);
        if (value == std::string_view::npos) continue;
        std::string_view name = text.substr(value);
        const std::size_t first = name.find_first_not_of(' ');
        const std::size_t last = name.find_last_not_of(' ');
        if (first != 0 || last + 1 != name.size()) {
          if (first != std::string_view::npos) {
            fix(check_messages::fix_trim(to_utf8(name.substr(first, last + 1 - first))), diagnostic,
                document.lines.range(raw, {line.begin + value, line.end}, encoding),
                std::string(name.substr(first, last + 1 - first)));
          }
        }
        const std::size_t index =
            subject.macros->definition_at(subject.macros->text.read_offset(line.begin));
        if (index == std::string::npos &&
            subject.macros->loaded.stop == LoadStop::kEndsInsideDefinition) {
          // Never ends: the end line added after the last line.
          const std::size_t end = raw.size();
          const std::string newline = raw.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
          const bool ends_line = !raw.empty() && raw.back() == '\n';
          fix(std::string(check_messages::kFixAddEnd), diagnostic,
              document.lines.range(raw, {end, end}, encoding),
              (ends_line ? "" : newline) + std::string(kEndKeyword) + newline);
        }
      } else if (text.starts_with('@') || text.find("end") != std::string_view::npos) {
        // A misspelt end line.
        fix(std::string(check_messages::kFixEndLine), diagnostic,
            document.lines.range(raw, {line.begin, line.end}, encoding), std::string(kEndKeyword));
      }
    }
  }
  return actions;
}

}  // namespace folixa::lsp

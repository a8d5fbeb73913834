// Findings: folixa-check's own, from its rules, as diagnostics; and their fixes, as quick
// fixes. Both are conversions of the checker's records.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "check/definitions.h"
#include "check/expansion_check.h"
#include "check/kept_page.h"
#include "check/report.h"
#include "lsp/features.h"
#include "lsp/messages.h"

namespace folixa::lsp {

namespace {

constexpr check::FileId kMacroFileId = 0;
constexpr check::FileId kPageId = 1;

// Keeps the findings that the report hands on.
class Kept final : public check::FindingSink {
 public:
  void take(const check::Finding& finding, const check::Report& /*report*/) override {
    findings.push_back(finding);
  }
  std::vector<check::Finding> findings;
};

DiagnosticSeverity severity(check::Severity severity) {
  switch (severity) {
    case check::Severity::kError:
      return DiagnosticSeverity::kError;
    case check::Severity::kWarning:
      return DiagnosticSeverity::kWarning;
    case check::Severity::kNote:
      break;
  }
  return DiagnosticSeverity::kInformation;
}

// The two files a check's places point into, and how to show a place of either.
struct Shown {
  std::shared_ptr<const MacroFile> macros;
  std::shared_ptr<const PageAnalysis> page;
  Encoding encoding;
  std::string macro_uri;

  [[nodiscard]] bool in_page(const check::Place& place) const {
    return place.file == kPageId && page != nullptr;
  }
  // A place as a range: the bytes it covers, or the one character at a point, kept to its
  // line.
  [[nodiscard]] Range range(const check::Place& place) const {
    const std::string_view text = in_page(place) ? std::string_view(page->text().read)
                                                 : std::string_view(*macros->loaded.text);
    const auto clamp = [&](std::uint64_t offset) {
      return static_cast<std::size_t>(std::min<std::uint64_t>(offset, text.size()));
    };
    const std::size_t begin = clamp(place.offset);
    std::size_t end = std::max(begin, clamp(place.end));
    if (end == begin && begin < text.size() && text[begin] != '\n') end = begin + 1;
    return in_page(place) ? page->range(begin, end, encoding) : macros->range(begin, end, encoding);
  }
  [[nodiscard]] std::string uri(const check::Place& place) const {
    return in_page(place) ? page->uri() : macro_uri;
  }
  [[nodiscard]] Location location(const check::Place& place) const {
    return {uri(place), range(place)};
  }
  // The finding as a diagnostic at `where`, with `notes` after it.
  [[nodiscard]] Diagnostic diagnostic(const check::Finding& finding, const check::Place& where,
                                      const std::string& text,
                                      const std::vector<check::Note>& notes, bool related) const {
    Diagnostic shown{range(where),
                     severity(finding.severity),
                     std::string(check::rule_code(finding.rule)),
                     text,
                     {}};
    for (const check::Note& note : notes) {
      if (related) {
        shown.related.push_back({location(note.place), note.text});
      } else {
        // A client that shows no notes gets them in the message, as folixa-check prints them.
        shown.message += "\n" + note.text;
      }
    }
    return shown;
  }
  [[nodiscard]] ShownFinding shown(const check::Finding& finding, bool related) const {
    return {finding, diagnostic(finding, finding.place, finding.text, finding.notes, related),
            macros, page};
  }
};

}  // namespace

// A page's check as kept for its next version, and the version it was made for.
struct KeptPageCheck {
  std::shared_ptr<const PageAnalysis> page;
  check::KeptPage check;
};

struct PreparedCheck {
  std::shared_ptr<const MacroFile> macros;
  std::string folder;                    // where included files are looked for
  std::string name;                      // as findings name it
  Kept structure;                        // the findings of the file's structure
  std::unique_ptr<check::Report> first;  // the report the checker was made with
  bool loads = false;                    // folixa goes past the structure
  std::unique_ptr<check::ExpansionChecker> checker;
  std::optional<std::vector<check::Finding>> own;  // the file's findings alone, once worked out
  // The checks of the pages checked against it, by URI: an edit is checked where it reaches.
  std::map<std::string, std::unique_ptr<KeptPageCheck>> pages;
  std::mutex mutex;  // the checker serves one check at a time
};

std::shared_ptr<PreparedCheck> prepare_check(std::shared_ptr<const MacroFile> macros,
                                             std::string folder, const Reloj& reloj) {
  auto prepared = std::make_shared<PreparedCheck>();
  prepared->macros = std::move(macros);
  prepared->folder = std::move(folder);
  const MacroFile& file = *prepared->macros;
  prepared->name = std::filesystem::path(file.path).filename().string();
  prepared->first = std::make_unique<check::Report>(prepared->structure, false);
  prepared->first->add_file(prepared->name, *file.loaded.text);
  prepared->loads = check::check_definitions(file.loaded, file.lista, *file.loaded.text,
                                             kMacroFileId, *prepared->first);
  if (prepared->loads) {
    prepared->checker = std::make_unique<check::ExpansionChecker>(
        check::MacroSource{file.lista, file.loaded.places, *file.loaded.text, kMacroFileId},
        *prepared->first, reloj, prepared->folder);
  }
  return prepared;
}

const std::shared_ptr<const MacroFile>& prepared_macros(const PreparedCheck& check) {
  return check.macros;
}

const std::string& prepared_folder(const PreparedCheck& check) {
  return check.folder;
}

void forget_page(PreparedCheck& check, const std::string& uri) {
  const std::lock_guard lock(check.mutex);
  check.pages.erase(uri);
}

namespace {

// The macro file's own findings: its structure, and what its bodies do whoever invokes them.
const std::vector<check::Finding>& macro_file_own(PreparedCheck& prepared) {
  if (prepared.own) return *prepared.own;
  Kept kept;
  check::Report report(kept, false);
  report.add_file(prepared.name, *prepared.macros->loaded.text);
  kept.findings = prepared.structure.findings;
  if (prepared.loads) {
    prepared.checker->start_report(report);
    prepared.checker->check_unreached(false);
  }
  prepared.own = std::move(kept.findings);
  return *prepared.own;
}

// Checks the page, where its last version's check is kept only what the edit since reaches.
void check_page(PreparedCheck& prepared, const std::shared_ptr<const PageAnalysis>& page,
                check::Report& report) {
  const std::string_view text = page->text().read;
  std::unique_ptr<KeptPageCheck>& kept = prepared.pages[page->uri()];
  if (!kept) {
    auto made = std::make_unique<KeptPageCheck>(
        KeptPageCheck{page, check::KeptPage(*prepared.checker, kPageId)});
    made->check.check(text, report);
    kept = std::move(made);
    return;
  }
  try {
    kept->check.check(text, check::edit_between(kept->page->text().read, text), report);
  } catch (...) {
    // Half done, it holds neither version: the next check is whole.
    prepared.pages.erase(page->uri());
    throw;
  }
  kept->page = page;
}

std::vector<Diagnostic> diagnostics_of(const std::vector<ShownFinding>& findings) {
  std::vector<Diagnostic> diagnostics;
  diagnostics.reserve(findings.size());
  for (const ShownFinding& shown : findings) diagnostics.push_back(shown.diagnostic);
  return diagnostics;
}

}  // namespace

CheckOutcome findings(Features& features, const DocumentPtr& document) {
  Site& site = features.site();
  const Subject subject = features.subject_of(document);
  const std::shared_ptr<const MacroFile>& macros = subject.macros;
  const std::shared_ptr<const PageAnalysis>& page = subject.page;
  CheckOutcome outcome;
  Publication own{document->uri, document->version, document->generation, {}};
  if (!macros) {
    // Nothing to check the page against: said once, where the editor shows messages.
    if (page && features.first_time_without_macros(document->uri)) {
      outcome.warning =
          messages::no_macro_file(to_utf8(document->path.empty() ? document->uri : document->path));
    }
    features.keep(document->uri, {document->generation, {}});
    outcome.publications.push_back(std::move(own));
    return outcome;
  }

  const std::shared_ptr<PreparedCheck> prepared = features.prepared(macros, subject.folder);
  const std::lock_guard lock(prepared->mutex);
  const Shown shown{macros, page, site.client.encoding, features.uri_for(macros->path)};
  const bool related = site.client.related_information;
  const auto macro_file_findings = [&] {
    std::vector<ShownFinding> found;
    for (const check::Finding& finding : macro_file_own(*prepared)) {
      found.push_back(shown.shown(finding, related));
    }
    return features.with_reached(*macros, std::move(found));
  };
  if (!page) {
    std::vector<ShownFinding> found = macro_file_findings();
    own.diagnostics = diagnostics_of(found);
    features.keep(document->uri, {document->generation, std::move(found)});
    outcome.publications.push_back(std::move(own));
    return outcome;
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
    check_page(*prepared, page, report);
  }

  std::vector<ShownFinding> on_page;
  std::vector<ShownFinding> in_macros;
  for (const check::Finding& finding : kept.findings) {
    if (finding.place.file == kPageId) {
      on_page.push_back(shown.shown(finding, related));
      continue;
    }
    // A problem in a body, or in the macro file: shown there, and on the page at the
    // invocation that leads there, with the way to it.
    in_macros.push_back(shown.shown(finding, related));
    const auto from_page =
        std::find_if(finding.notes.rbegin(), finding.notes.rend(),
                     [](const check::Note& note) { return note.place.file == kPageId; });
    std::vector<check::Note> notes{{finding.place, finding.text}};
    for (const check::Note& note : finding.notes) {
      if (note.place.file != kPageId) notes.push_back(note);
    }
    const check::Place at =
        from_page != finding.notes.rend() ? from_page->place : check::Place{kPageId, 0};
    on_page.push_back(
        {finding,
         shown.diagnostic(finding, at, messages::in_macro_file(finding.text), notes, related),
         macros, page});
  }
  own.diagnostics = diagnostics_of(on_page);
  features.keep(document->uri, {document->generation, std::move(on_page)});
  // The macro file shows what this page reached in it, beside its own findings.
  features.reached(*macros, document->uri, std::move(in_macros));
  outcome.publications.push_back(std::move(own));
  const DocumentPtr open_macros = site.documents.find_path(macros->path);
  // Published with the version it was read from: a newer one is checked, and published, next.
  if (open_macros && open_macros->generation == macros->generation) {
    std::vector<ShownFinding> found = macro_file_findings();
    outcome.publications.push_back(
        {open_macros->uri, open_macros->version, open_macros->generation, diagnostics_of(found)});
    features.keep(open_macros->uri, {open_macros->generation, std::move(found)});
  }
  return outcome;
}

namespace {

bool before_or_at(const Position& a, const Position& b) {
  return a.line < b.line || (a.line == b.line && a.character <= b.character);
}

bool overlaps(const Range& a, const Range& b) {
  return before_or_at(a.start, b.end) && before_or_at(b.start, a.end);
}

// An edit's text as the file it goes into holds text: valid UTF-8 for the editor, and its
// line ends those of the file, which folixa reads either way.
std::string as_in(std::string_view text, std::string_view raw_file) {
  const bool crlf = raw_file.find("\r\n") != std::string_view::npos;
  std::string converted;
  for (const char byte : text) {
    if (byte == '\n' && crlf) converted += '\r';
    converted += byte;
  }
  return to_utf8(converted);
}

}  // namespace

std::vector<CodeAction> code_actions(Features& features, const CodeActionParams& params) {
  const Subject subject = features.subject(params.uri);
  std::vector<CodeAction> actions;
  if (!subject.macros) return actions;
  const KeptFindings kept = features.findings_of(subject.document);
  const Encoding encoding = features.site().client.encoding;
  for (const ShownFinding& found : kept.findings) {
    if (!overlaps(found.diagnostic.range, params.range)) continue;
    const Shown shown{found.macros, found.page, encoding, features.uri_for(found.macros->path)};
    for (const check::Fix& fix : found.finding.fixes) {
      CodeAction action{fix.title, found.diagnostic, &fix == &found.finding.fixes.front(), {}};
      for (const check::Edit& edit : fix.edits) {
        const std::string_view raw = shown.in_page(edit.range)
                                         ? std::string_view(found.page->document().text)
                                         : std::string_view(found.macros->raw);
        Range range = shown.range(edit.range);
        // An insertion is no character long.
        if (edit.range.end == edit.range.offset) range.end = range.start;
        action.edit[shown.uri(edit.range)].push_back({range, as_in(edit.text, raw)});
      }
      actions.push_back(std::move(action));
    }
  }
  return actions;
}

}  // namespace folixa::lsp

// What the server knows of folixa's language: the findings of a document, and the answers
// to the editor's requests about it, as plain records (answers.h).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "check/report.h"
#include "lsp/analysis.h"
#include "lsp/answers.h"
#include "lsp/documents.h"
#include "lsp/site.h"

namespace folixa::lsp {

// A file on disk as a document of its own, for pages the editor does not have open.
DocumentPtr document_on_disk(const std::string& path, std::string text);

// The document a request is about, and what it is.
struct Subject {
  DocumentPtr document;
  std::string folder;                        // where folixa runs for it
  std::shared_ptr<const MacroFile> macros;   // its macro file, or itself; null when none
  std::shared_ptr<const PageAnalysis> page;  // null for a macro file
  [[nodiscard]] bool is_macro_file() const { return page == nullptr; }
  // Its analysed text and what that is read from: the page, or the macro file's.
  [[nodiscard]] std::string_view read_text() const;
  // The read offset of a position in the document.
  [[nodiscard]] std::size_t read_offset(Position position, Encoding encoding) const;
  [[nodiscard]] Range range(std::size_t read_begin, std::size_t read_end, Encoding encoding) const;
};

// A macro file's check, made ready once for every page checked against it (actions.cpp).
struct PreparedCheck;
std::shared_ptr<PreparedCheck> prepare_check(std::shared_ptr<const MacroFile> macros,
                                             std::string folder, const Reloj& reloj);
const std::shared_ptr<const MacroFile>& prepared_macros(const PreparedCheck& check);
const std::string& prepared_folder(const PreparedCheck& check);

// What the last check of a document found, as the check made it and as it was shown: the
// quick fixes and hover of that version come from here.
struct ShownFinding {
  check::Finding finding;
  Diagnostic diagnostic;                     // as the document shows it
  std::shared_ptr<const MacroFile> macros;   // what the places in the macro file point into
  std::shared_ptr<const PageAnalysis> page;  // and those in the page; null for a macro file
};
struct KeptFindings {
  std::uint64_t generation = 0;
  std::vector<ShownFinding> findings;
};

class Features {
 public:
  explicit Features(Site& site) : site_(site) {}

  // What the check of `document` publishes: its findings, and those of the files it
  // reaches.
  CheckOutcome check(const DocumentPtr& document);

  // The editor closed a document. True when it is a macro file, or a page whose findings the
  // macro file shows: then every open document must be checked again.
  bool closed(const DocumentPtr& document);
  [[nodiscard]] bool is_macro_file(const DocumentPtr& document) const;
  // A file on disk changed, was made or deleted.
  void file_changed(const std::string& path);
  // The settings or folders changed: which macro file a page uses may be another.
  void forget_macro_files();

  // The macro file at `path`, as the editor holds it or else as the disk does; loaded once
  // for each version. Null when it cannot be read.
  std::shared_ptr<const MacroFile> macro_file(const std::string& path);
  // The check of `macros` for pages run from `folder`, made ready: once for each version of
  // it, and again after a file changes on disk (an included file may be that one).
  std::shared_ptr<PreparedCheck> prepared(const std::shared_ptr<const MacroFile>& macros,
                                          const std::string& folder);
  // What the checks of the open pages found in the macro file at `path`: each page's
  // findings inside the bodies it reaches, which the macro file shows too.
  void reached(const MacroFile& macros, const std::string& page_uri,
               std::vector<ShownFinding> findings);
  // `own`, the macro file's findings alone, with what the pages reached in this version of
  // it, each once.
  [[nodiscard]] std::vector<ShownFinding> with_reached(const MacroFile& macros,
                                                       std::vector<ShownFinding> own);
  // Keeps what a document's check found, for its quick fixes and hover.
  void keep(const std::string& uri, KeptFindings findings);
  // What the check of this version of `document` found, checking it now if it has not been.
  KeptFindings findings_of(const DocumentPtr& document);
  // True the first time a page is found to have no macro file.
  bool first_time_without_macros(const std::string& uri);
  // The page of an open document, analysed once for each version and macro file.
  std::shared_ptr<const PageAnalysis> page(const DocumentPtr& document,
                                           const std::shared_ptr<const MacroFile>& macros);
  // The document `uri` names and what it is; InvalidParams when it is not open.
  Subject subject(const std::string& uri);
  // What `document` is: a macro file, or a page with the macro file it uses.
  Subject subject_of(DocumentPtr document);
  // The pages that use `macros`: the open ones, then those on disk.
  std::vector<std::shared_ptr<const PageAnalysis>> pages_using(
      const std::shared_ptr<const MacroFile>& macros, const RequestContext& context);
  // The URI to name `path` with: the editor's own for an open document.
  [[nodiscard]] std::string uri_for(const std::string& path) const;

  Site& site() { return site_; }

 private:
  struct CachedMacros {
    std::string stamp;
    std::shared_ptr<const MacroFile> file;
  };
  struct Reached {
    const MacroFile* version = nullptr;  // the one the ranges were worked out against
    std::vector<ShownFinding> findings;
  };
  struct CachedPage {
    std::uint64_t generation = 0;
    std::shared_ptr<const MacroFile> macros;
    std::shared_ptr<const PageAnalysis> page;
  };
  Site& site_;
  std::mutex mutex_;
  std::map<std::string, CachedMacros> macro_files_;
  std::map<std::pair<std::string, std::string>, std::shared_ptr<PreparedCheck>> prepared_;
  std::set<std::string> without_macros_;
  std::map<std::string, std::map<std::string, Reached>> reached_;  // macro file -> page -> found
  std::map<std::string, CachedPage> pages_;
  std::map<std::string, KeptFindings> kept_;
};

// The requests, each in the file of its kind.
std::optional<std::vector<Location>> definition(Features& features, const TextPosition& at);
std::vector<Location> references(Features& features, const ReferenceParams& params,
                                 const RequestContext& context);
PreparedRename prepare_rename(Features& features, const TextPosition& at);
WorkspaceEdit rename(Features& features, const RenameParams& params, const RequestContext& context);
std::optional<Hover> hover(Features& features, const TextPosition& at);
CompletionList completion(Features& features, const TextPosition& at);
std::vector<DocumentSymbol> document_symbols(Features& features, const std::string& uri);
std::vector<WorkspaceSymbol> workspace_symbols(Features& features, const std::string& query);
std::vector<FoldingRange> folding_ranges(Features& features, const std::string& uri);
SemanticTokens semantic_tokens(Features& features, const DocumentRange& params);
SemanticTokensLegend semantic_tokens_legend();
std::vector<CodeAction> code_actions(Features& features, const CodeActionParams& params);
std::optional<SignatureHelp> signature_help(Features& features, const TextPosition& at);
std::vector<InlayHint> inlay_hints(Features& features, const DocumentRange& params);
std::vector<DocumentHighlight> document_highlights(Features& features, const TextPosition& at);
std::vector<DocumentLink> document_links(Features& features, const std::string& uri);
CheckOutcome findings(Features& features, const DocumentPtr& document);

// What stands under the request's position in `subject`: an invocation or a malformed one,
// in a page or in a body of the macro file (then `body` is its definition's index), or the
// name of a definition in the macro file.
struct Target {
  const Element* element = nullptr;
  std::size_t body = std::string::npos;
  std::size_t definition = std::string::npos;
  [[nodiscard]] const Invocation* invocation() const {
    return element != nullptr && element->kind == Element::Kind::kInvocation ? &element->invocation
                                                                             : nullptr;
  }
};
Target target_at(const Subject& subject, std::size_t read_offset);
std::string_view name_of(const Subject& subject, const Target& target);

}  // namespace folixa::lsp

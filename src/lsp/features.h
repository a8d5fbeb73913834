// What the server knows of folixa's language: the findings of a document, and the answers
// to the editor's requests about it.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lsp/analysis.h"
#include "lsp/checks.h"
#include "lsp/documents.h"
#include "lsp/protocol.h"
#include "lsp/session.h"

namespace folixa::lsp {

// A page as folixa reads it, with what the scanner finds in it, scanned on first need: a
// check reads the page through the checker's own walk, and needs none of it.
class PageScan {
 public:
  explicit PageScan(DocumentPtr document)
      : document_(std::move(document)), text_(read_page(document_->text)) {}

  [[nodiscard]] const std::string& uri() const { return document_->uri; }
  [[nodiscard]] const std::string& path() const { return document_->path; }
  [[nodiscard]] const Document& document() const { return *document_; }
  [[nodiscard]] const ReadText& text() const { return text_; }
  [[nodiscard]] const std::vector<InvocationSpan>& invocations() const;
  // The invocation that holds `offset`, found by scanning only from a line well before it
  // unless the whole page has been scanned already: a request about one place of a large
  // page does not wait for a scan of all of it.
  [[nodiscard]] std::optional<InvocationSpan> invocation_near(std::size_t offset) const;
  [[nodiscard]] const std::vector<std::size_t>& escapes() const;  // each "@@"

  [[nodiscard]] Range range(std::size_t read_begin, std::size_t read_end, Encoding encoding) const {
    return document_->lines.range(
        document_->text, {text_.raw_offset(read_begin), text_.raw_offset(read_end)}, encoding);
  }

 private:
  void scan() const;

  DocumentPtr document_;
  ReadText text_;
  mutable std::once_flag scanned_;
  mutable std::atomic<bool> whole_ = false;
  mutable std::vector<InvocationSpan> invocations_;
  mutable std::vector<std::size_t> escapes_;
};

// A file on disk as a document of its own, for pages the editor does not have open.
DocumentPtr document_on_disk(const std::string& path, std::string text);

// The document a request is about, and what it is.
struct Subject {
  DocumentPtr document;
  std::string folder;                       // where folixa runs for it
  std::shared_ptr<const MacroFile> macros;  // its macro file, or itself; null when none
  std::shared_ptr<const PageScan> page;     // null for a macro file
  [[nodiscard]] bool is_macro_file() const { return page == nullptr; }
};

// A macro file's check, made ready once for every page checked against it (actions.cpp).
struct PreparedCheck;
std::shared_ptr<PreparedCheck> prepare_check(std::shared_ptr<const MacroFile> macros,
                                             const Reloj& reloj);
const std::shared_ptr<const MacroFile>& prepared_macros(const PreparedCheck& check);

class Features {
 public:
  explicit Features(Session& session) : session_(session) {}

  // The server capabilities of the features, for initialize's answer.
  [[nodiscard]] static Json capabilities();

  // The answer to `method`, or nullopt when no feature answers it.
  std::optional<Json> answer(const std::string& method, const Json& params,
                             const RequestContext& context);

  // What the check of `document` publishes: its findings, and those of the files it
  // reaches.
  std::vector<Publication> check(const DocumentPtr& document);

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
  // The check of `macros` made ready: once for each version of it, and again after a file
  // changes on disk (an included file may be that one).
  std::shared_ptr<PreparedCheck> prepared(const std::shared_ptr<const MacroFile>& macros);
  // What the checks of the open pages found in the macro file at `path`: each page's
  // findings inside the bodies it reaches, which the macro file shows too.
  void reached(const MacroFile& macros, const std::string& page_uri, Json diagnostics);
  // `own`, the macro file's findings alone, with what the pages reached in this version of
  // it, each once.
  [[nodiscard]] Json with_reached(const MacroFile& macros, const Json& own);
  // True the first time a page is found to have no macro file.
  bool first_time_without_macros(const std::string& uri);
  // The page of an open document, scanned once for each version.
  std::shared_ptr<const PageScan> page(const DocumentPtr& document);
  // The document `params.textDocument.uri` names and what it is; InvalidParams when it is
  // not open.
  Subject subject(const Json& params);
  // What `document` is: a macro file, or a page with the macro file it uses.
  Subject subject_of(DocumentPtr document);
  // The pages that use `macros`: the open ones, then those on disk.
  std::vector<std::shared_ptr<const PageScan>> pages_using(const std::string& macro_path,
                                                           const RequestContext& context);
  // The URI to name `path` with: the editor's own for an open document.
  [[nodiscard]] std::string uri_for(const std::string& path) const;

  Session& session() { return session_; }

 private:
  struct CachedMacros {
    std::string stamp;
    std::shared_ptr<const MacroFile> file;
  };
  Session& session_;
  std::mutex mutex_;
  std::map<std::string, CachedMacros> macro_files_;
  std::map<std::string, std::shared_ptr<PreparedCheck>> prepared_;
  std::set<std::string> without_macros_;
  // NOLINTNEXTLINE(bugprone-exception-escape): moving a Json does not throw
  struct Reached {
    const MacroFile* version = nullptr;  // the one the ranges were worked out against
    Json diagnostics;
  };
  std::map<std::string, std::map<std::string, Reached>> reached_;  // macro file -> page -> found
  std::map<std::string, std::pair<std::uint64_t, std::shared_ptr<const PageScan>>> pages_;
};

// The requests, each in the file of its kind.
Json definition(Features& features, const Json& params);
Json references(Features& features, const Json& params, const RequestContext& context);
Json prepare_rename(Features& features, const Json& params);
Json rename(Features& features, const Json& params, const RequestContext& context);
Json hover(Features& features, const Json& params);
Json completion(Features& features, const Json& params);
Json document_symbols(Features& features, const Json& params);
Json workspace_symbols(Features& features, const Json& params);
Json folding_ranges(Features& features, const Json& params);
Json semantic_tokens(Features& features, const Json& params, bool ranged);
Json semantic_tokens_legend();
Json code_actions(Features& features, const Json& params);
std::vector<Publication> findings(Features& features, const DocumentPtr& document);

// Helpers shared by the requests.
Position read_position(const Json& params);
Json range_json(const Range& range);
Json location_json(const std::string& uri, const Range& range);
// The invocation under the request's position in `subject`, and the text that holds it: a
// page, or a body of the macro file (then `body` is its definition's index).
struct Target {
  std::optional<InvocationSpan> invocation;
  std::size_t body = std::string::npos;
  // On a definition's name in the macro file: that definition.
  std::size_t definition = std::string::npos;
};
Target target_at(const Subject& subject, std::size_t read_offset);
std::size_t read_offset_at(const Subject& subject, const Json& params, Encoding encoding);
std::string_view name_of(const Subject& subject, const Target& target);

}  // namespace folixa::lsp

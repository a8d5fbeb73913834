// What the server knows of folixa's language: the findings of a document, and the answers
// to the editor's requests about it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lsp/analysis.h"
#include "lsp/checks.h"
#include "lsp/documents.h"
#include "lsp/protocol.h"
#include "lsp/session.h"

namespace folixa::lsp {

// A page as folixa reads it, with what the scanner found in it.
struct PageScan {
  std::string uri;
  std::string path;
  std::string raw;
  ReadText text;
  LineIndex lines;
  std::vector<InvocationSpan> invocations;
  std::vector<std::size_t> escapes;  // each "@@"

  [[nodiscard]] Range range(std::size_t read_begin, std::size_t read_end, Encoding encoding) const {
    return lines.range(raw, {text.raw_offset(read_begin), text.raw_offset(read_end)}, encoding);
  }
};

std::shared_ptr<const PageScan> scan_page(std::string uri, std::string path, std::string raw);

// The document a request is about, and what it is.
struct Subject {
  DocumentPtr document;
  std::string folder;                       // where folixa runs for it
  std::shared_ptr<const MacroFile> macros;  // its macro file, or itself; null when none
  std::shared_ptr<const PageScan> page;     // null for a macro file
  [[nodiscard]] bool is_macro_file() const { return page == nullptr; }
};

class Features {
 public:
  explicit Features(Session& session) : session_(session) {}

  // The server capabilities of the features, for initialize's answer.
  [[nodiscard]] Json capabilities() const;

  // The answer to `method`, or nullopt when no feature answers it.
  std::optional<Json> answer(const std::string& method, const Json& params,
                             const RequestContext& context);

  // What the check of `document` publishes: its findings, and those of the files it
  // reaches.
  std::vector<Publication> check(const DocumentPtr& document);

  // The editor opened, changed or closed a document. True when it is a macro file, so that
  // every open page must be checked again.
  bool opened(const DocumentPtr& document);
  bool changed(const DocumentPtr& document);
  bool closed(const DocumentPtr& document);
  [[nodiscard]] bool is_macro_file(const DocumentPtr& document) const;
  // A file on disk changed, was made or deleted.
  void file_changed(const std::string& path);
  // The settings or folders changed: which macro file a page uses may be another.
  void forget_macro_files();

  // The macro file at `path`, as the editor holds it or else as the disk does; loaded once
  // for each version. Null when it cannot be read.
  std::shared_ptr<const MacroFile> macro_file(const std::string& path);
  // The page of an open document, scanned once for each version.
  std::shared_ptr<const PageScan> page(const DocumentPtr& document);
  // The document `params.textDocument.uri` names and what it is; InvalidParams when it is
  // not open.
  Subject subject(const Json& params);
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
  const InvocationSpan* invocation = nullptr;
  std::size_t body = std::string::npos;
  // On a definition's name in the macro file: that definition.
  std::size_t definition = std::string::npos;
};
Target target_at(const Subject& subject, std::size_t read_offset);
std::size_t read_offset_at(const Subject& subject, const Json& params, Encoding encoding);
std::string_view name_of(const Subject& subject, const Target& target);

}  // namespace folixa::lsp

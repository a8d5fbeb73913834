#include "lsp/features.h"

#include <algorithm>
#include <set>
#include <utility>

#include "lsp/messages.h"
#include "lsp/uri.h"
#include "textio/files.h"

namespace folixa::lsp {

namespace {

// Pages on disk are looked for up to this many: a folder holding a whole disk is no site.
constexpr std::size_t kMostPagesOnDisk = 20000;

// What tells one version of a file on disk from another.
std::string disk_stamp(const std::string& path) {
  const std::optional<FileStatus> status = status_of(path);
  if (!status) return "missing";
  return std::to_string(status->identity.device) + ":" + std::to_string(status->identity.inode) +
         ":" + std::to_string(status->size) + ":" + std::to_string(status->modified);
}

}  // namespace

void PageScan::scan() const {
  std::call_once(scanned_, [this] {
    invocations_ = scan_invocations(text_.read, text_.read, &escapes_);
    whole_ = true;
  });
}

const std::vector<InvocationSpan>& PageScan::invocations() const {
  scan();
  return invocations_;
}

std::optional<InvocationSpan> PageScan::invocation_near(std::size_t offset) const {
  const std::string_view text = text_.read;
  const std::vector<InvocationSpan>* found_in = whole_ ? &invocations_ : nullptr;
  std::vector<InvocationSpan> near;
  if (found_in == nullptr) {
    // A list spans lines only rarely, and never this far: a line this far back is taken as
    // the start of a text.
    constexpr std::size_t kBack = 4096;
    constexpr std::size_t kAhead = 4096;
    std::size_t start = offset > kBack ? text.rfind('\n', offset - kBack) : std::string_view::npos;
    start = start == std::string_view::npos ? 0 : start + 1;
    const std::size_t end = std::min(text.size(), offset + kAhead);
    near = scan_invocations(text, text.substr(start, end - start));
    found_in = &near;
  }
  const InvocationSpan* found = lsp::invocation_at(*found_in, offset);
  if (found == nullptr) return std::nullopt;
  return *found;
}

const std::vector<std::size_t>& PageScan::escapes() const {
  scan();
  return escapes_;
}

DocumentPtr document_on_disk(const std::string& path, std::string text) {
  auto document = std::make_shared<Document>();
  document->uri = uri_of_path(path);
  document->path = path;
  document->lines = LineIndex(text);
  document->text = std::move(text);
  return document;
}

Json Features::capabilities() {
  return {
      {"hoverProvider", true},
      {"definitionProvider", true},
      {"referencesProvider", true},
      {"renameProvider", {{"prepareProvider", true}}},
      {"completionProvider", {{"triggerCharacters", {"@", "{"}}, {"resolveProvider", false}}},
      {"documentSymbolProvider", true},
      {"workspaceSymbolProvider", true},
      {"foldingRangeProvider", true},
      {"codeActionProvider", {{"codeActionKinds", {"quickfix"}}}},
      {"semanticTokensProvider",
       {{"legend", semantic_tokens_legend()}, {"full", true}, {"range", true}}},
  };
}

std::optional<Json> Features::answer(const std::string& method, const Json& params,
                                     const RequestContext& context) {
  if (method == "textDocument/definition") return definition(*this, params);
  if (method == "textDocument/references") return references(*this, params, context);
  if (method == "textDocument/prepareRename") return prepare_rename(*this, params);
  if (method == "textDocument/rename") return rename(*this, params, context);
  if (method == "textDocument/hover") return hover(*this, params);
  if (method == "textDocument/completion") return completion(*this, params);
  if (method == "textDocument/documentSymbol") return document_symbols(*this, params);
  if (method == "workspace/symbol") return workspace_symbols(*this, params);
  if (method == "textDocument/foldingRange") return folding_ranges(*this, params);
  if (method == "textDocument/semanticTokens/full") return semantic_tokens(*this, params, false);
  if (method == "textDocument/semanticTokens/range") return semantic_tokens(*this, params, true);
  if (method == "textDocument/codeAction") return code_actions(*this, params);
  return std::nullopt;
}

std::vector<Publication> Features::check(const DocumentPtr& document) {
  return findings(*this, document);
}

bool Features::closed(const DocumentPtr& document) {
  bool reached_something = false;
  {
    const std::lock_guard lock(mutex_);
    pages_.erase(document->uri);
    for (auto& [path, pages] : reached_) reached_something |= pages.erase(document->uri) > 0;
  }
  // A page that reached into the macro file: the macro file no longer shows what it found.
  return is_macro_file(document) || reached_something;
}

bool Features::first_time_without_macros(const std::string& uri) {
  const std::lock_guard lock(mutex_);
  return without_macros_.insert(uri).second;
}

void Features::reached(const MacroFile& macros, const std::string& page_uri, Json diagnostics) {
  const std::lock_guard lock(mutex_);
  if (diagnostics.empty()) {
    reached_[macros.path].erase(page_uri);
  } else {
    reached_[macros.path][page_uri] = {&macros, std::move(diagnostics)};
  }
}

Json Features::with_reached(const MacroFile& macros, const Json& own) {
  Json all = own;
  std::set<std::string> seen;
  const auto key = [](const Json& diagnostic) {
    return diagnostic["range"].dump() + diagnostic.value("code", "") +
           diagnostic.value("message", "");
  };
  for (const Json& diagnostic : own) seen.insert(key(diagnostic));
  const std::lock_guard lock(mutex_);
  const auto found = reached_.find(macros.path);
  if (found == reached_.end()) return all;
  for (const auto& [page, reached] : found->second) {
    // Found in an older version: that page's check against this one will say it again.
    if (reached.version != &macros) continue;
    for (const Json& diagnostic : reached.diagnostics) {
      if (seen.insert(key(diagnostic)).second) all.push_back(diagnostic);
    }
  }
  return all;
}

bool Features::is_macro_file(const DocumentPtr& document) const {
  return session_.workspace().is_macro_file(document->path, document->text);
}

void Features::file_changed(const std::string& path) {
  const std::lock_guard lock(mutex_);
  macro_files_.erase(path);
  prepared_.clear();
}

void Features::forget_macro_files() {
  const std::lock_guard lock(mutex_);
  macro_files_.clear();
  prepared_.clear();
}

std::shared_ptr<PreparedCheck> Features::prepared(const std::shared_ptr<const MacroFile>& macros) {
  {
    const std::lock_guard lock(mutex_);
    const auto found = prepared_.find(macros->path);
    if (found != prepared_.end() && prepared_macros(*found->second) == macros) return found->second;
  }
  std::shared_ptr<PreparedCheck> check = prepare_check(macros, session_.reloj);
  const std::lock_guard lock(mutex_);
  prepared_[macros->path] = check;
  return check;
}

std::shared_ptr<const MacroFile> Features::macro_file(const std::string& path) {
  if (path.empty()) return nullptr;
  const DocumentPtr open = session_.documents.find_path(path);
  const std::string stamp = open ? "editor:" + std::to_string(open->generation) : disk_stamp(path);
  {
    const std::lock_guard lock(mutex_);
    const auto found = macro_files_.find(path);
    if (found != macro_files_.end() && found->second.stamp == stamp) return found->second.file;
  }
  std::optional<std::string> raw =
      open ? std::optional<std::string>(open->text) : session_.text_of(path);
  std::shared_ptr<const MacroFile> file =
      raw ? load_macro_file(path, std::move(*raw), open ? open->generation : 0) : nullptr;
  const std::lock_guard lock(mutex_);
  macro_files_[path] = {stamp, file};
  return file;
}

std::shared_ptr<const PageScan> Features::page(const DocumentPtr& document) {
  {
    const std::lock_guard lock(mutex_);
    const auto found = pages_.find(document->uri);
    if (found != pages_.end() && found->second.first == document->generation) {
      return found->second.second;
    }
  }
  auto scanned = std::make_shared<const PageScan>(document);
  const std::lock_guard lock(mutex_);
  pages_[document->uri] = {document->generation, scanned};
  return scanned;
}

Subject Features::subject(const Json& params) {
  const std::string uri = string_member(member(params, "textDocument"), "uri");
  DocumentPtr document = session_.documents.find(uri);
  if (!document) throw ResponseError(ErrorCode::kInvalidParams, messages::kNotOpen);
  return subject_of(std::move(document));
}

Subject Features::subject_of(DocumentPtr document) {
  Subject subject;
  subject.document = std::move(document);
  const Workspace workspace = session_.workspace();
  const std::string& path = subject.document->path;
  if (!path.empty()) {
    subject.folder = workspace.folder_of(path);
  } else if (!workspace.folders().empty()) {
    // The editor may have removed every folder it named.
    subject.folder = workspace.folders().front();
  }
  if (workspace.is_macro_file(path, subject.document->text)) {
    subject.macros = macro_file(path);
    return subject;
  }
  subject.page = page(subject.document);
  if (!path.empty()) {
    subject.macros = macro_file(workspace.macro_file_for(
        path, [this](const std::string& candidate) { return session_.exists(candidate); }));
  }
  return subject;
}

std::vector<std::shared_ptr<const PageScan>> Features::pages_using(const std::string& macro_path,
                                                                   const RequestContext& context) {
  std::vector<std::shared_ptr<const PageScan>> pages;
  const Workspace workspace = session_.workspace();
  const auto exists = [this](const std::string& candidate) { return session_.exists(candidate); };
  std::vector<std::string> seen;
  for (const DocumentPtr& document : session_.documents.all()) {
    if (workspace.is_macro_file(document->path, document->text)) continue;
    if (document->path.empty() || workspace.macro_file_for(document->path, exists) != macro_path) {
      continue;
    }
    pages.push_back(page(document));
    seen.push_back(document->path);
  }
  for (const std::string& path : workspace.pages_on_disk(kMostPagesOnDisk)) {
    if (context.cancelled())
      throw ResponseError(ErrorCode::kRequestCancelled, messages::kCancelled);
    if (std::find(seen.begin(), seen.end(), path) != seen.end()) continue;
    if (workspace.macro_file_for(path, exists) != macro_path) continue;
    std::optional<std::string> raw = session_.text_of(path);
    if (raw)
      pages.push_back(std::make_shared<const PageScan>(document_on_disk(path, std::move(*raw))));
  }
  return pages;
}

std::string Features::uri_for(const std::string& path) const {
  if (const DocumentPtr open = session_.documents.find_path(path)) return open->uri;
  return uri_of_path(path);
}

Position read_position(const Json& params) {
  return position_from(member(params, "position"));
}

Json range_json(const Range& range) {
  return {{"start", {{"line", range.start.line}, {"character", range.start.character}}},
          {"end", {{"line", range.end.line}, {"character", range.end.character}}}};
}

Json location_json(const std::string& uri, const Range& range) {
  return {{"uri", uri}, {"range", range_json(range)}};
}

std::size_t read_offset_at(const Subject& subject, const Json& params, Encoding encoding) {
  const Document& document = *subject.document;
  const std::size_t raw = document.lines.offset(document.text, read_position(params), encoding);
  if (subject.page) return subject.page->text().read_offset(raw);
  return subject.macros ? subject.macros->text.read_offset(raw) : 0;
}

Target target_at(const Subject& subject, std::size_t offset) {
  Target target;
  if (subject.page) {
    target.invocation = subject.page->invocation_near(offset);
    return target;
  }
  if (!subject.macros) return target;
  const MacroFile& file = *subject.macros;
  const std::size_t index = file.definition_at(offset);
  if (index == std::string::npos) return target;
  const Span name = file.name_span(index);
  if (offset >= name.begin && offset <= name.end &&
      offset < static_cast<std::size_t>(file.place(index).body)) {
    target.definition = index;
    return target;
  }
  if (const InvocationSpan* found = invocation_at(file.bodies[index], offset)) {
    target.invocation = *found;
  }
  if (target.invocation.has_value()) target.body = index;
  return target;
}

std::string_view name_of(const Subject& subject, const Target& target) {
  if (target.definition != std::string::npos) {
    return subject.macros->macro(target.definition).nombre;
  }
  if (!target.invocation) return {};
  const std::string_view text = subject.page ? std::string_view(subject.page->text().read)
                                             : std::string_view(*subject.macros->loaded.text);
  return text.substr(target.invocation->name.begin,
                     target.invocation->name.end - target.invocation->name.begin);
}

}  // namespace folixa::lsp

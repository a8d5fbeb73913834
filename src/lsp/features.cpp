/*
 * Works out what a request is about and remembers the costly parts. A URI becomes a Subject: its
 * document, its folder, and either the macro file it is or the page analysis made with the macro
 * file that governs it. Loaded macro files, page analyses, prepared checks and findings are cached
 * in maps under one mutex, and each entry is compared with the current version before use. Loading
 * and analysing happen with the mutex released, so two threads may do the same work, and the later
 * one's result stays. target_at and name_of then tell what lies at an offset of the Subject.
 */
#include "lsp/features.h"

#include <algorithm>
#include <utility>

#include "lsp/errors.h"
#include "lsp/messages.h"
#include "lsp/uri.h"
#include "textio/files.h"

namespace folixa::lsp {

namespace {

// Pages on disk are looked for up to this many: a folder holding a whole disk is no site.
constexpr std::size_t kMostPagesOnDisk = 20000;

// What tells one version of a file on disk from another.
std::string disk_stamp(const std::string& path) {
  // A file that isn't there gets a stamp as well, so its absence can be cached until it appears.
  // The inode catches a file replaced by another of the same size and time.
  const std::optional<FileStatus> status = status_of(path);
  if (!status) return "missing";
  return std::to_string(status->identity.device) + ":" + std::to_string(status->identity.inode) +
         ":" + std::to_string(status->size) + ":" + std::to_string(status->modified);
}

}  // namespace

// Leaves version and generation at 0. The store hands out generations from 1 upwards, so a
// document made here can't pass for an open one.
DocumentPtr document_on_disk(const std::string& path, std::string text) {
  auto document = std::make_shared<Document>();
  document->uri = uri_of_path(path);
  document->path = path;
  // Must come before the move below, which leaves `text` unspecified.
  document->lines = LineIndex(text);
  document->text = std::move(text);
  return document;
}

// A page is asked first because a page's Subject may hold macros too; there they are the ones it
// uses, not its own text. With neither, the text is empty. The result is a view, not a copy, so
// keep the Subject while using it.
std::string_view Subject::read_text() const {
  if (page) return page->text().read;
  return macros ? std::string_view(*macros->loaded.text) : std::string_view();
}

std::size_t Subject::read_offset(Position position, Encoding encoding) const {
  // Two steps: the editor's position becomes a byte offset in the document's raw text, then that
  // offset is mapped into the text as it was read. With neither page nor macro file the answer is
  // 0, the only offset an empty text has.
  const std::size_t raw = document->lines.offset(document->text, position, encoding);
  if (page) return page->text().read_offset(raw);
  return macros ? macros->text.read_offset(raw) : 0;
}

Range Subject::range(std::size_t read_begin, std::size_t read_end, Encoding encoding) const {
  if (page) return page->range(read_begin, read_end, encoding);
  // Needs a page or a macro file: macros is used here without a test, so callers must rule out a
  // Subject that has neither.
  return macros->range(read_begin, read_end, encoding);
}

CheckOutcome Features::check(const DocumentPtr& document) {
  return findings(*this, document);
}

// Drops what was remembered for the document and returns whether the findings shown for a macro
// file may have changed, so that the caller can refresh them.
bool Features::closed(const DocumentPtr& document) {
  bool reached_something = false;
  std::vector<std::shared_ptr<PreparedCheck>> checks;
  {
    const std::lock_guard lock(mutex_);
    pages_.erase(document->uri);
    kept_.erase(document->uri);
    for (auto& [path, pages] : reached_) reached_something |= pages.erase(document->uri) > 0;
    // Copies the shared pointers, which keeps the checks alive after the lock is released even if
    // file_changed empties prepared_ meanwhile.
    for (const auto& [key, check] : prepared_) checks.push_back(check);
  }
  // Outside the lock: a check under way holds its own mutex, and asks for this one.
  for (const std::shared_ptr<PreparedCheck>& check : checks) forget_page(*check, document->uri);
  // A page that reached into the macro file: the macro file no longer shows what it found.
  return is_macro_file(document) || reached_something;
}

// True once per URI: insert reports whether the URI was new. Closing the document doesn't take it
// out of the set, so reopening it gives false.
bool Features::first_time_without_macros(const std::string& uri) {
  const std::lock_guard lock(mutex_);
  return without_macros_.insert(uri).second;
}

void Features::reached(const MacroFile& macros, const std::string& page_uri,
                       std::vector<ShownFinding> findings) {
  const std::lock_guard lock(mutex_);
  // Each call replaces what this page reported before. An empty list therefore has to remove the
  // entry, or findings since fixed would stay with the macro file.
  if (findings.empty()) {
    reached_[macros.path].erase(page_uri);
  } else {
    reached_[macros.path][page_uri] = {&macros, std::move(findings)};
  }
}

// Adds to the macro file's own findings those that pages made in it. Several pages using one
// faulty macro report the same thing, so a finding equal in range, code and message is added once.
// The comparison runs over the growing list, which catches repeats between pages as well as with
// `own`.
std::vector<ShownFinding> Features::with_reached(const MacroFile& macros,
                                                 std::vector<ShownFinding> own) {
  std::vector<ShownFinding> all = std::move(own);
  const std::lock_guard lock(mutex_);
  const auto found = reached_.find(macros.path);
  if (found == reached_.end()) return all;
  for (const auto& [page, reached] : found->second) {
    // Found in an older version: that page's check against this one will say it again.
    if (reached.version != &macros) continue;
    for (const ShownFinding& shown : reached.findings) {
      const bool seen = std::any_of(all.begin(), all.end(), [&](const ShownFinding& other) {
        return other.diagnostic.range == shown.diagnostic.range &&
               other.diagnostic.code == shown.diagnostic.code &&
               other.diagnostic.message == shown.diagnostic.message;
      });
      if (!seen) all.push_back(shown);
    }
  }
  return all;
}

void Features::keep(const std::string& uri, KeptFindings findings) {
  const std::lock_guard lock(mutex_);
  KeptFindings& kept = kept_[uri];
  // Checks may finish out of order. With generation 7 kept, a late result for 5 is dropped, while
  // another for 7 replaces it.
  if (findings.generation >= kept.generation) kept = std::move(findings);
}

KeptFindings Features::findings_of(const DocumentPtr& document) {
  {
    const std::lock_guard lock(mutex_);
    const auto found = kept_.find(document->uri);
    if (found != kept_.end() && found->second.generation == document->generation) {
      return found->second;
    }
  }
  // The outcome itself is not used; the answer is read back from kept_, where keep stores
  // findings. If a newer version was kept in the meantime, that one is returned, and if nothing
  // was kept, an empty entry.
  findings(*this, document);
  const std::lock_guard lock(mutex_);
  return kept_[document->uri];
}

bool Features::is_macro_file(const DocumentPtr& document) const {
  return site_.workspace().is_macro_file(document->path, document->text);
}

// Prepared checks are all dropped, not only those for this path. pages_ can stay: its entries are
// compared by macro file pointer, and a reloaded file is a new object.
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

std::shared_ptr<PreparedCheck> Features::prepared(const std::shared_ptr<const MacroFile>& macros,
                                                  const std::string& folder) {
  // The folder is part of the key because the check is prepared for it: one macro file used from
  // two folders has two entries. `macros` must not be null.
  const std::pair<std::string, std::string> key{macros->path, folder};
  {
    const std::lock_guard lock(mutex_);
    const auto found = prepared_.find(key);
    // Compares the object, not the path, so a check prepared from an earlier load of the same file
    // is built anew.
    if (found != prepared_.end() && prepared_macros(*found->second) == macros) return found->second;
  }
  std::shared_ptr<PreparedCheck> check = prepare_check(macros, folder, site_.reloj);
  const std::lock_guard lock(mutex_);
  prepared_[key] = check;
  return check;
}

std::shared_ptr<const MacroFile> Features::macro_file(const std::string& path) {
  if (path.empty()) return nullptr;
  const DocumentPtr open = site_.documents.find_path(path);
  // An open document is stamped by generation, as in "editor:12", so unsaved edits count although
  // the disk is unchanged. The stamp is taken before the text is read: if the file changes in
  // between, the stored stamp is already out of date and the next call loads again.
  const std::string stamp = open ? "editor:" + std::to_string(open->generation) : disk_stamp(path);
  {
    const std::lock_guard lock(mutex_);
    const auto found = macro_files_.find(path);
    // Returning the same object while the stamp holds matters beyond speed: page and prepared
    // recognise a macro file by its pointer.
    if (found != macro_files_.end() && found->second.stamp == stamp) return found->second.file;
  }
  std::optional<std::string> raw =
      open ? std::optional<std::string>(open->text) : site_.text_of(path);
  std::shared_ptr<const MacroFile> file =
      raw ? load_macro_file(path, std::move(*raw), open ? open->generation : 0) : nullptr;
  const std::lock_guard lock(mutex_);
  // A null result is stored too, so an unreadable file isn't tried again until its stamp changes.
  macro_files_[path] = {stamp, file};
  return file;
}

std::shared_ptr<const PageAnalysis> Features::page(const DocumentPtr& document,
                                                   const std::shared_ptr<const MacroFile>& macros) {
  {
    const std::lock_guard lock(mutex_);
    const auto found = pages_.find(document->uri);
    // Both must match, since new macros can change the analysis of an unchanged page. Null macros
    // match a page that was analysed without any.
    if (found != pages_.end() && found->second.generation == document->generation &&
        found->second.macros == macros) {
      return found->second.page;
    }
  }
  auto analysed = std::make_shared<const PageAnalysis>(document, macros);
  const std::lock_guard lock(mutex_);
  pages_[document->uri] = {document->generation, macros, analysed};
  return analysed;
}

Subject Features::subject(const std::string& uri) {
  DocumentPtr document = site_.documents.find(uri);
  if (!document) throw ResponseError(ErrorCode::kInvalidParams, messages::kNotOpen);
  return subject_of(std::move(document));
}

Subject Features::subject_of(DocumentPtr document) {
  Subject subject;
  subject.document = std::move(document);
  // One copy serves the whole method, so the folder and the macro file are chosen from the same
  // settings.
  const Workspace workspace = site_.workspace();
  const std::string& path = subject.document->path;
  if (!path.empty()) {
    subject.folder = workspace.folder_of(path);
  } else if (!workspace.folders().empty()) {
    // The editor may have removed every folder it named.
    subject.folder = workspace.folders().front();
  }
  // A macro file is its own `macros` and has no page; the null page is how the methods of Subject
  // tell the two apart.
  if (workspace.is_macro_file(path, subject.document->text)) {
    subject.macros = macro_file(path);
    return subject;
  }
  // A document without a path has no place from which to look for a macro file, and is analysed
  // with none.
  if (!path.empty()) {
    subject.macros = macro_file(workspace.macro_file_for(
        path, [this](const std::string& candidate) { return site_.exists(candidate); }));
  }
  subject.page = page(subject.document, subject.macros);
  return subject;
}

// Gathers open pages first, then those on disk, and returns the ones whose macro file has the same
// path as `macros`, which must not be null. Cancelling is checked before each page on disk, where
// the long work is, and ends in an error rather than a partial list.
std::vector<std::shared_ptr<const PageAnalysis>> Features::pages_using(
    const std::shared_ptr<const MacroFile>& macros, const RequestContext& context) {
  std::vector<std::shared_ptr<const PageAnalysis>> pages;
  const Workspace workspace = site_.workspace();
  const auto exists = [this](const std::string& candidate) { return site_.exists(candidate); };
  std::vector<std::string> seen;
  for (const DocumentPtr& document : site_.documents.all()) {
    if (workspace.is_macro_file(document->path, document->text)) continue;
    if (document->path.empty() ||
        workspace.macro_file_for(document->path, exists) != macros->path) {
      continue;
    }
    pages.push_back(page(document, macros));
    // Keeps the disk pass below from adding the page a second time with its saved text, which may
    // be older than the editor's.
    seen.push_back(document->path);
  }
  for (const std::string& path : workspace.pages_on_disk(kMostPagesOnDisk)) {
    if (context.cancelled()) {
      throw ResponseError(ErrorCode::kRequestCancelled, messages::kCancelled);
    }
    if (std::find(seen.begin(), seen.end(), path) != seen.end()) continue;
    if (workspace.macro_file_for(path, exists) != macros->path) continue;
    // A page that can't be read is left out without failing the request. Those that can are
    // analysed directly, not through page, so pages_ holds no entries for files that aren't open.
    if (std::optional<std::string> raw = site_.text_of(path)) {
      pages.push_back(
          std::make_shared<const PageAnalysis>(document_on_disk(path, std::move(*raw)), macros));
    }
  }
  return pages;
}

std::string Features::uri_for(const std::string& path) const {
  // An open document keeps the URI the editor gave it, which may be spelled differently from the
  // one built from the path.
  if (const DocumentPtr open = site_.documents.find_path(path)) return open->uri;
  return uri_of_path(path);
}

Target target_at(const Subject& subject, std::size_t offset) {
  Target target;
  if (subject.page) {
    target.element = subject.page->element_at(offset);
    return target;
  }
  if (!subject.macros) return target;
  const MacroFile& file = *subject.macros;
  const std::size_t index = file.definition_at(offset);
  if (index == std::string::npos) return target;
  const Span name = file.name_span(index);
  // The end of the name is included, so a cursor just behind the last letter still counts: for a
  // name spanning 10 to 14, offset 14 is a hit. If the body starts right there at 14, the second
  // test gives that offset to the body instead.
  if (offset >= name.begin && offset <= name.end &&
      offset < static_cast<std::size_t>(file.place(index).body)) {
    target.definition = index;
    return target;
  }
  target.element = element_at(file.bodies[index], file.loaded.text->data() + offset);
  // Set only along with an element, so a valid `body` tells that the element lies inside that
  // macro's body.
  if (target.element != nullptr) target.body = index;
  return target;
}

// A definition goes before an element; with neither, the name is empty.
std::string_view name_of(const Subject& subject, const Target& target) {
  if (target.definition != std::string::npos) {
    return subject.macros->macro(target.definition).nombre;
  }
  return target.element != nullptr ? element_name(*target.element) : std::string_view();
}

}  // namespace folixa::lsp

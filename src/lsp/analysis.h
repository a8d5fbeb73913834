// What the server takes from folixa's core: a text read by folixa's rules and mapped back to
// the bytes the editor holds, its analysed form (what the scanner finds in it, each
// invocation with what its name resolves to), and a macro file as the loader reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/suggest.h"
#include "expander/analysis.h"
#include "lsp/documents.h"
#include "lsp/positions.h"
#include "macros/loader.h"
#include "macros/macro.h"

namespace folixa::lsp {

// A text as folixa reads it (CRs dropped, cut at a Ctrl-Z), with the way back to the bytes
// it was read from, which are what the editor shows.
struct ReadText {
  std::string read;
  // For each byte that reading dropped, in order: its raw offset minus how many were dropped
  // before it. A read offset r is then raw offset r + (how many of these are <= r).
  std::vector<std::size_t> dropped;
  std::size_t raw_size = 0;

  [[nodiscard]] std::size_t raw_offset(std::size_t read_offset) const;
  // The read offset of the byte at `raw_offset`, or of the next byte kept.
  [[nodiscard]] std::size_t read_offset(std::size_t raw_offset) const;
};

// A page, read as folixa reads a source.
ReadText read_page(std::string_view raw);
// A macro file or an included file, read as folixa reads them (a CR takes the next byte as
// data).
ReadText read_text_file(std::string_view raw);

using Element = AnalysedText::Element;

// An analysed text's invocation or malformed invocation that holds `at`, from its "@" to its
// end (the end included, so that a cursor right after ";" still finds it); null when none
// does. Elements are in the order of the text.
const Element* element_at(const AnalysedText& analysed, const char* at);
// Where an element starts: its "@", or its text.
const char* element_start(const Element& element);
// Where it ends: after its ";" or "}", after what a malformed one consumed, or its text's end.
const char* element_end(const Element& element);
// The name of an invocation, or what a malformed one has of a name.
std::string_view element_name(const Element& element);

// A macro file as the loader reads it, with the analysed form of every body.
struct MacroFile {
  std::string path;
  std::uint64_t generation = 0;  // of the editor's document it was read from; 0 from disk
  std::string raw;               // as the editor or the disk holds it
  ReadText text;                 // the macros view text.read
  LineIndex lines;               // of `raw`
  LoadedFile loaded;
  ListaMacros lista;
  // Each body's, in file order; empty for a body without "@", which holds nothing the
  // features look for.
  std::vector<AnalysedText> bodies;
  // The names worth suggesting for a misspelt one, indexed on first need.
  [[nodiscard]] const check::NameIndex& suggestions() const;

 private:
  mutable std::once_flag indexed_;
  mutable std::unique_ptr<check::NameIndex> suggestions_;

 public:
  [[nodiscard]] std::size_t count() const { return loaded.macros.size(); }
  [[nodiscard]] const _macro& macro(std::size_t index) const { return loaded.macros[index]; }
  [[nodiscard]] const MacroPlace& place(std::size_t index) const { return loaded.places[index]; }
  // The read offset of a byte of the text.
  [[nodiscard]] std::size_t offset_of(const char* at) const {
    return static_cast<std::size_t>(at - loaded.text->data());
  }
  // Span of the name on the definition's start line, in read offsets.
  [[nodiscard]] Span name_span(std::size_t index) const;
  // The end of the line that starts at read offset `line` (before its newline).
  [[nodiscard]] std::size_t line_end(std::size_t line) const;
  // The definition whose lines hold read offset `offset`; npos when none does.
  [[nodiscard]] std::size_t definition_at(std::size_t offset) const;
  // Where the definition ends: the end of its end line, or of the file.
  [[nodiscard]] std::size_t definition_end(std::size_t index) const;
  [[nodiscard]] Range range(std::size_t read_begin, std::size_t read_end, Encoding encoding) const {
    return lines.range(raw, {text.raw_offset(read_begin), text.raw_offset(read_end)}, encoding);
  }
};

std::shared_ptr<const MacroFile> load_macro_file(std::string path, std::string raw,
                                                 std::uint64_t generation = 0);

// A page as folixa reads it, and its analysed form against the macro file it uses (none: no
// macro resolves). A page may be large, and a request about one place of it should not wait
// for all of it: the form is kept in segments of about kSegment bytes, each starting where
// the scan of the whole page is between two elements, each analysed on first need.
class PageAnalysis {
 public:
  static constexpr std::size_t kSegment = std::size_t{64} << 10;

  PageAnalysis(DocumentPtr document, std::shared_ptr<const MacroFile> macros);

  [[nodiscard]] const std::string& uri() const { return document_->uri; }
  [[nodiscard]] const std::string& path() const { return document_->path; }
  [[nodiscard]] const Document& document() const { return *document_; }
  [[nodiscard]] const ReadText& text() const { return text_; }
  [[nodiscard]] const std::shared_ptr<const MacroFile>& macros() const { return macros_; }

  // The invocation or malformed one that holds read offset `offset` (see element_at).
  [[nodiscard]] const Element* element_at(std::size_t offset) const;
  // Every element of the page, in order.
  template <typename Visit>
  void each_element(Visit&& visit) const {
    for (std::size_t segment = 0; segment < segments(); ++segment) {
      for (const Element& element : analysed(segment).elements) visit(element);
    }
  }

  [[nodiscard]] std::size_t offset_of(const char* at) const {
    return static_cast<std::size_t>(at - text_.read.data());
  }
  [[nodiscard]] Range range(std::size_t read_begin, std::size_t read_end, Encoding encoding) const {
    return document_->lines.range(
        document_->text, {text_.raw_offset(read_begin), text_.raw_offset(read_end)}, encoding);
  }
  [[nodiscard]] Range range(const char* begin, const char* end, Encoding encoding) const {
    return range(offset_of(begin), offset_of(end), encoding);
  }

 private:
  // How many segments the page has: the whole page's boundaries found.
  [[nodiscard]] std::size_t segments() const;
  // The segment that holds read offset `offset`, and where it begins; the boundaries found as
  // far as that.
  [[nodiscard]] std::pair<std::size_t, std::size_t> segment_of(std::size_t offset) const;
  [[nodiscard]] const AnalysedText& analysed(std::size_t segment) const;
  // Finds the boundaries past `offset`, or all of them; the mutex is held.
  void find_boundaries(std::size_t offset) const;

  DocumentPtr document_;
  std::shared_ptr<const MacroFile> macros_;
  ListaMacros no_macros_;  // what a page without a macro file resolves against
  ReadText text_;
  mutable std::mutex mutex_;
  // Where each segment starts; the scan has found them up to `scanned_`.
  mutable std::vector<std::size_t> boundaries_{0};
  mutable std::size_t scanned_ = 0;
  mutable bool all_found_ = false;
  mutable std::vector<std::unique_ptr<AnalysedText>> analysed_{1};
};

}  // namespace folixa::lsp

// The shape of a document: its definitions as symbols and folds, and the meaning of each
// token for the editor's colours.
#include <algorithm>
#include <string>
#include <vector>

#include "lsp/features.h"
#include "lsp/messages.h"

namespace folixa::lsp {

namespace {

// Shared by all the macro files of a search, not a limit for each.
constexpr std::size_t kMostWorkspaceSymbols = 500;
// A page's outline lists its invocations: past this many it is no outline to read, and the
// editor would only be slowed by it.
constexpr std::size_t kMostPageSymbols = 5000;
// An invocation's values, shown beside its name, are cut here: enough to tell it apart.
constexpr std::size_t kShownValueBytes = 60;

// The legend's order: the index of each type and modifier.
enum TokenType : std::uint32_t {
  // Values count from 0 and index the type list in semantic_tokens_legend: kMacroToken is 0,
  // "macro", and kUnknownToken is 5, "unknownMacro". A change of order has to be made in both.
  kMacroToken,
  kDirectiveToken,
  kParameterToken,
  kEscapeToken,
  kKeywordToken,
  kUnknownToken,
};
// Bits rather than indices: bit 0 is the legend's first modifier and bit 1 its second, so a token
// with both would carry 3.
enum TokenModifier : std::uint32_t {
  kDeclaration = 1,
  kDefaultLibrary = 2,
};

std::string shown_name(std::string_view name) {
  return name.empty() ? std::string(messages::kNoName) : to_utf8(name);
}

struct Token {
  std::size_t begin;  // raw offsets in the document
  // One past the last byte.
  std::size_t end;
  std::uint32_t type;
  std::uint32_t modifiers;
};

// An invocation's token, from its "@" through its name: the "@" belongs to the invocation.
void element_token(const Element& element, const char* base, const ReadText& read,
                   std::vector<Token>& out) {
  // Malformed invocations skip the switch and echoes leave it unchanged, so both keep this type.
  std::uint32_t type = kUnknownToken;
  std::uint32_t modifiers = 0;
  if (element.kind == Element::Kind::kInvocation) {
    switch (element.resolution.kind) {
      case Resolution::Kind::kMacros:
        type = kMacroToken;
        break;
      case Resolution::Kind::kFecha:
      case Resolution::Kind::kFichero:
        type = kDirectiveToken;
        modifiers = kDefaultLibrary;
        break;
      case Resolution::Kind::kReference:
      case Resolution::Kind::kReferenceBelowOne:
        type = kParameterToken;
        break;
      case Resolution::Kind::kEcho:
        break;
    }
  }
  const std::string_view name = element_name(element);
  const auto offset = [&](const char* at) { return static_cast<std::size_t>(at - base); };
  // The offsets count in the read text, which can lack bytes that the document has, such as
  // carriage returns; raw_offset takes them back to the document that the editor sees.
  out.push_back({read.raw_offset(offset(element_start(element))),
                 read.raw_offset(offset(name.data() + name.size())), type, modifiers});
}

// The token of an element: an invocation, or the "@@" a text run ends in; `base` is where
// its offsets count from.
void text_token(const Element& element, const char* base, const ReadText& read,
                std::vector<Token>& out) {
  if (element.kind != Element::Kind::kText) {
    element_token(element, base, read, out);
  } else if (ends_escape(element.text)) {
    // The run holds only the first "@", as its last byte; the second lies just past it, hence the
    // 2. A run "a@" at offset 10 gives 11 to 13.
    const auto at = static_cast<std::size_t>(element.text.data() + element.text.size() - 1 - base);
    out.push_back({read.raw_offset(at), read.raw_offset(at + 2), kEscapeToken, 0});
  }
}

// The tokens in LSP's relative form, each cut to its line.
std::vector<std::uint32_t> encode(std::vector<Token> tokens, const Document& document,
                                  Encoding encoding, std::size_t from, std::size_t to) {
  // The relative form needs document order, and semantic_tokens adds a definition's keywords
  // before its name and body.
  std::sort(tokens.begin(), tokens.end(),
            [](const Token& a, const Token& b) { return a.begin < b.begin; });
  std::vector<std::uint32_t> data;
  std::uint32_t line = 0;
  std::uint32_t start = 0;
  std::size_t last_end = 0;
  for (const Token& token : tokens) {
    // Drops empty tokens, those that overlap the last one written, and those wholly outside `from`
    // to `to`. A token that is partly inside is kept whole.
    if (token.end <= token.begin || token.begin < last_end || token.end <= from ||
        token.begin >= to) {
      continue;
    }
    const Position begin = document.lines.position(document.text, token.begin, encoding);
    const Span line_span = document.lines.line_span(document.text, begin.line);
    // A token here stays on one line, so one that runs on is cut at the end of the line where it
    // begins.
    const std::size_t end_offset = std::min(token.end, line_span.end);
    if (end_offset <= token.begin) continue;
    const Position end = document.lines.position(document.text, end_offset, encoding);
    // Five numbers for each token. The line is relative to the previous token, and the character
    // too if the line is the same: tokens at 2:4, 2:10 and 3:1 give 2,4 then 0,6 then 1,1.
    data.push_back(begin.line - line);
    data.push_back(begin.line == line ? begin.character - start : begin.character);
    data.push_back(end.character - begin.character);
    data.push_back(token.type);
    data.push_back(token.modifiers);
    // Moved only for tokens that were written; a skipped one must not shift the deltas of the
    // next.
    line = begin.line;
    start = begin.character;
    last_end = end_offset;
  }
  return data;
}

void keyword_token(const MacroFile& file, std::uint64_t line, std::string_view keyword,
                   std::vector<Token>& out) {
  // The definition has no such line, for instance no parameters line.
  if (line == MacroPlace::kNoLine) return;
  const auto begin = static_cast<std::size_t>(line);
  const std::size_t at = file.text.read.find(keyword, begin);
  // The search runs on through the rest of the file, so a match beyond this line belongs to
  // something else and is dropped.
  if (at == std::string::npos || at > file.line_end(begin)) return;
  out.push_back(
      {file.text.raw_offset(at), file.text.raw_offset(at + keyword.size()), kKeywordToken, 0});
}

// The outline of a page: its invocations in order, each with its list as written.
std::vector<DocumentSymbol> page_symbols(const PageAnalysis& page, Encoding encoding) {
  std::vector<DocumentSymbol> symbols;
  page.each_element([&](const Element& element) {
    // Past the limit the walk goes on but adds nothing.
    if (element.kind != Element::Kind::kInvocation || symbols.size() >= kMostPageSymbols) return;
    const Invocation& invocation = element.invocation;
    std::string detail;
    if (invocation.valores != nullptr) {
      const std::string_view list = invocation.raw_list;
      // Cut at the first newline or at 60 bytes, whichever comes first. With no newline, find
      // returns npos, the largest value, so min picks 60.
      const std::string_view shown = list.substr(0, std::min(list.find('\n'), kShownValueBytes));
      detail = "{" + to_utf8(shown) + (shown.size() < list.size() ? "…}" : "}");
    }
    const std::string_view name = invocation.nombre;
    // The first range is the whole invocation and the second only its name, which LSP requires to
    // lie within the first.
    symbols.push_back({shown_name(name), std::move(detail),
                       page.range(invocation.at, invocation.end, encoding),
                       page.range(name.data(), name.data() + name.size(), encoding)});
  });
  return symbols;
}

}  // namespace

SemanticTokensLegend semantic_tokens_legend() {
  return {{"macro", "function", "parameter", "operator", "keyword", "unknownMacro"},
          {"declaration", "defaultLibrary"}};
}

SemanticTokens semantic_tokens(Features& features, const DocumentRange& params) {
  const Subject subject = features.subject(params.uri);
  const Document& document = *subject.document;
  const Encoding encoding = features.site().client.encoding;
  // Without a range in the request the window is the whole document. These are raw offsets, the
  // same kind that the tokens hold.
  std::size_t from = 0;
  std::size_t to = document.text.size();
  if (params.range) {
    from = document.lines.offset(document.text, params.range->start, encoding);
    to = document.lines.offset(document.text, params.range->end, encoding);
  }
  std::vector<Token> tokens;
  if (subject.page) {
    const PageAnalysis& page = *subject.page;
    page.each_element([&](const Element& element) {
      // The base must be the text that the elements' views point into: the read text for a page,
      // the loaded text for the bodies of a macro file.
      text_token(element, page.text().read.data(), page.text(), tokens);
    });
  } else if (subject.macros) {
    const MacroFile& file = *subject.macros;
    for (std::size_t index = 0; index < file.count(); ++index) {
      const MacroPlace& place = file.place(index);
      keyword_token(file, place.start_line, kStartKeyword, tokens);
      keyword_token(file, place.pars_line, kParsKeyword, tokens);
      keyword_token(file, place.end_line, kEndKeyword, tokens);
      const Span name = file.name_span(index);
      tokens.push_back({file.text.raw_offset(name.begin), file.text.raw_offset(name.end),
                        kMacroToken, kDeclaration});
      for (const Element& element : file.bodies[index].elements) {
        text_token(element, file.loaded.text->data(), file.text, tokens);
      }
    }
  }
  // The range is applied in encode, after the tokens of the whole document have been gathered.
  return {encode(std::move(tokens), document, encoding, from, to)};
}

std::vector<DocumentSymbol> document_symbols(Features& features, const std::string& uri) {
  const Subject subject = features.subject(uri);
  const Encoding encoding = features.site().client.encoding;
  if (subject.page) return page_symbols(*subject.page, encoding);
  std::vector<DocumentSymbol> symbols;
  if (!subject.macros) return symbols;
  const MacroFile& file = *subject.macros;
  for (std::size_t index = 0; index < file.count(); ++index) {
    const Span name = file.name_span(index);
    const auto start = static_cast<std::size_t>(file.place(index).start_line);
    symbols.push_back({shown_name(file.macro(index).nombre),
                       messages::completion_count(file.macro(index).num_pars),
                       file.range(start, file.definition_end(index), encoding),
                       file.range(name.begin, name.end, encoding)});
  }
  return symbols;
}

std::vector<WorkspaceSymbol> workspace_symbols(Features& features, const std::string& query) {
  const Workspace workspace = features.site().workspace();
  std::vector<std::string> files;
  // Open documents are looked at first, so a macro file open in the editor is found even if it is
  // not the nearest one to a folder.
  for (const DocumentPtr& document : features.site().documents.all()) {
    if (workspace.is_macro_file(document->path, document->text)) files.push_back(document->path);
  }
  for (const std::string& folder : workspace.folders()) {
    // The search takes a file's path, so it is given the one that a macro file directly in this
    // folder would have.
    const std::string nearest = workspace.macro_file_for(
        folder + "/" + std::string(kMacroFileName),
        [&](const std::string& path) { return features.site().exists(path); });
    if (!nearest.empty()) files.push_back(nearest);
  }
  // The same file can come from an open document and from several folders. unique drops only
  // neighbours, so the sort has to come first; it also fixes the order of the results.
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  const Encoding encoding = features.site().client.encoding;
  std::vector<WorkspaceSymbol> symbols;
  for (const std::string& path : files) {
    const std::shared_ptr<const MacroFile> file = features.macro_file(path);
    if (!file) continue;
    const std::string uri = features.uri_for(path);
    for (std::size_t index = 0; index < file->count(); ++index) {
      const std::string_view name = file->macro(index).nombre;
      // Matches the query anywhere in the name, with case counting. An empty query is found in
      // every name.
      if (name.find(query) == std::string_view::npos) continue;
      // Tested after the match, so the search ends at the first match past the limit and returns
      // exactly 500.
      if (symbols.size() >= kMostWorkspaceSymbols) return symbols;
      const Span span = file->name_span(index);
      symbols.push_back({shown_name(name), {uri, file->range(span.begin, span.end, encoding)}});
    }
  }
  return symbols;
}

std::vector<FoldingRange> folding_ranges(Features& features, const std::string& uri) {
  const Subject subject = features.subject(uri);
  std::vector<FoldingRange> ranges;
  if (subject.page || !subject.macros) return ranges;
  const MacroFile& file = *subject.macros;
  const Encoding encoding = features.site().client.encoding;
  for (std::size_t index = 0; index < file.count(); ++index) {
    const Range range = file.range(static_cast<std::size_t>(file.place(index).start_line),
                                   file.definition_end(index), encoding);
    // A definition on a single line has nothing to fold.
    if (range.end.line > range.start.line) ranges.push_back({range.start.line, range.end.line});
  }
  return ranges;
}

}  // namespace folixa::lsp

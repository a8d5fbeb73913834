// What the features take and give, as plain records: the requests' parameters once read,
// and their answers. The protocol layer (convert.h) reads and writes them as LSP 3.17's JSON;
// nothing here knows JSON.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lsp/positions.h"

namespace folixa::lsp {

// A place in a document, as a request names it.
struct TextPosition {
  std::string uri;
  Position position;
};

struct Location {
  std::string uri;
  Range range;
  friend bool operator==(const Location&, const Location&) = default;
};

struct TextEdit {
  Range range;
  std::string new_text;
  friend bool operator==(const TextEdit&, const TextEdit&) = default;
};

// The edits of each document, by its URI.
using WorkspaceEdit = std::map<std::string, std::vector<TextEdit>>;

enum class DiagnosticSeverity : std::uint8_t { kError = 1, kWarning = 2, kInformation = 3 };

struct RelatedInformation {
  Location location;
  std::string message;
  friend bool operator==(const RelatedInformation&, const RelatedInformation&) = default;
};

struct Diagnostic {
  Range range;
  DiagnosticSeverity severity = DiagnosticSeverity::kError;
  std::string code;
  std::string message;
  std::vector<RelatedInformation> related;
  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

// What a check publishes: the diagnostics of one file, worked out from `generation`.
struct Publication {
  std::string uri;
  std::optional<std::int64_t> version;  // of the open document they belong to
  std::uint64_t generation = 0;         // 0 for a file the editor does not have open
  std::vector<Diagnostic> diagnostics;
};

// What a check gives: its publications, and a message for the editor to show, if any.
struct CheckOutcome {
  std::vector<Publication> publications;
  std::optional<std::string> warning;
};

struct Hover {
  std::string markdown;
  Range range;
};

enum class CompletionKind : std::uint8_t {
  kFunction = 3,
  kVariable = 6,
  kKeyword = 14,
  kFile = 17,
};

struct CompletionItem {
  std::string label;
  CompletionKind kind = CompletionKind::kFunction;
  std::optional<std::string> detail;
  std::optional<std::string> documentation;
  bool sorted_and_filtered = false;  // sortText and filterText are the label
  TextEdit edit;
  std::optional<bool> snippet;  // its insertTextFormat, when it says one
};

struct CompletionList {
  bool incomplete = false;
  std::vector<CompletionItem> items;
};

struct PreparedRename {
  Range range;
  std::string placeholder;
};

struct RenameParams {
  TextPosition at;
  std::string new_name;
};

struct ReferenceParams {
  TextPosition at;
  bool include_declaration = false;
};

struct DocumentSymbol {
  std::string name;
  std::string detail;
  Range range;
  Range selection;
};

struct WorkspaceSymbol {
  std::string name;
  Location location;
};

struct FoldingRange {
  std::uint32_t start_line = 0;
  std::uint32_t end_line = 0;
};

// A range of the document, or the whole of it.
struct DocumentRange {
  std::string uri;
  std::optional<Range> range;
};

// Five numbers a token, relative to the one before, against the legend.
struct SemanticTokens {
  std::vector<std::uint32_t> data;
};
struct SemanticTokensLegend {
  std::vector<std::string> types;
  std::vector<std::string> modifiers;
};

// Signature help inside a list: one signature for each definition of the name, every
// definition being expanded with the same values.
struct SignatureParameter {
  // Where the parameter stands in the signature's label, in the position encoding's units.
  std::uint32_t label_begin = 0;
  std::uint32_t label_end = 0;
  std::string documentation;  // Markdown
};
struct Signature {
  std::string label;
  std::string documentation;  // Markdown
  std::vector<SignatureParameter> parameters;
};
struct SignatureHelp {
  std::vector<Signature> signatures;
  std::uint32_t active_signature = 0;
  std::uint32_t active_parameter = 0;  // the value the position is in, from 0
};

// A hint shown before a value: its position in the list.
struct InlayHint {
  Position position;
  std::string label;
};

struct DocumentHighlight {
  Range range;
};

struct DocumentLink {
  Range range;
  std::string target;  // a URI
};

struct CodeActionParams {
  std::string uri;
  Range range;
};

struct CodeAction {
  std::string title;
  Diagnostic diagnostic;  // the finding it mends
  bool preferred = false;
  WorkspaceEdit edit;
};

}  // namespace folixa::lsp

/*
 * Translates between the JSON of LSP messages and the plain structs the features work with,
 * keeping no state of its own. The request readers build on one another, from a position through a
 * range to whole parameter objects, and what LSP requires is fetched as a required member.
 * Settings are read leniently instead: an entry of the wrong type is passed over. The writers are
 * layered the same way over position_json and range_json, so a change to either of those reaches
 * nearly all the answers. feature_capabilities announces to the editor what these answers support,
 * and has to stay in step with them.
 */
#include "lsp/convert.h"

#include <utility>

#include "lsp/features.h"
#include "lsp/messages.h"

namespace folixa::lsp {

namespace {

// SymbolKind Function: a macro is what a page calls.
constexpr int kSymbolFunction = 12;
// InlayHintKind Parameter, DocumentHighlightKind Text.
constexpr int kParameterHint = 2;
constexpr int kTextHighlight = 1;
// InsertTextFormat.
constexpr int kPlainText = 1;
constexpr int kSnippet = 2;

// Overwrites only the fields that are present with the right type, so it can be run more than once
// over the same settings, a later run winning over an earlier one.
void read_into(const Json& object, Settings& settings) {
  if (!object.is_object()) return;
  if (const auto found = object.find("macroFile"); found != object.end() && found->is_string()) {
    settings.macro_file = found->get<std::string>();
  }
  if (const auto found = object.find("pages"); found != object.end() && found->is_array()) {
    // Collected apart and then moved over the old list: an array replaces the patterns rather than
    // adding to them. ["a", 3, "b"] leaves "a" and "b", and [] leaves no patterns at all.
    std::vector<std::string> pages;
    for (const Json& pattern : *found) {
      if (pattern.is_string()) pages.push_back(pattern.get<std::string>());
    }
    settings.pages = std::move(pages);
  }
}

// Braces whose elements are all pairs starting with a string become a JSON object; other lists
// become arrays. The writers below lean on this rule.
Json markdown_json(const std::string& text) {
  return {{"kind", "markdown"}, {"value", text}};
}

Json position_json(const Position& position) {
  return {{"line", position.line}, {"character", position.character}};
}

Json text_edit_json(const TextEdit& edit) {
  return {{"range", range_json(edit.range)}, {"newText", edit.new_text}};
}

}  // namespace

// Braced initialisers are evaluated left to right, so when both numbers are wrong the error is
// about the line.
Position position_from(const Json& position) {
  return {position_number(position, "line"), position_number(position, "character")};
}

Range range_from(const Json& range) {
  return {position_from(member(range, "start")), position_from(member(range, "end"))};
}

Json range_json(const Range& range) {
  return {{"start", position_json(range.start)}, {"end", position_json(range.end)}};
}

Json location_json(const Location& location) {
  return {{"uri", location.uri}, {"range", range_json(location.range)}};
}

// Keeps the order of the array, which matters because each range is measured in the text that the
// change before it left.
std::vector<ContentChange> content_changes(const Json& changes) {
  if (!changes.is_array()) {
    throw ResponseError(ErrorCode::kInvalidParams,
                        messages::wrong_member("contentChanges", "array"));
  }
  std::vector<ContentChange> read;
  read.reserve(changes.size());
  for (const Json& change : changes) {
    ContentChange taken;
    taken.text = string_member(change, "text");
    // A change without a range keeps an empty optional, which apply_changes takes as a whole new
    // text.
    if (const Json* range = optional_member(change, "range")) taken.range = range_from(*range);
    read.push_back(std::move(taken));
  }
  return read;
}

// Reads the outer object first and the "folixa" section second, both into the same `base`, so the
// nested value wins: {"macroFile": "a", "folixa": {"macroFile": "b"}} gives "b". An answer of null
// changes nothing.
Settings read_settings(const Json& options, Settings base) {
  read_into(options, base);
  if (options.is_object()) {
    if (const auto nested = options.find("folixa"); nested != options.end()) {
      read_into(*nested, base);
    }
  }
  return base;
}

std::string document_uri(const Json& params) {
  return string_member(member(params, "textDocument"), "uri");
}

TextPosition text_position(const Json& params) {
  return {document_uri(params), position_from(member(params, "position"))};
}

ReferenceParams reference_params(const Json& params) {
  ReferenceParams read{text_position(params), false};
  // Without a context, or with one that lacks the flag, the declaration is left out of the
  // references.
  if (const Json* context = optional_member(params, "context")) {
    read.include_declaration = context->value("includeDeclaration", false);
  }
  return read;
}

RenameParams rename_params(const Json& params) {
  return {text_position(params), string_member(params, "newName")};
}

// `ranged` says which form of the request this is. When true, "range" is required; when false it
// is not even looked at, and the empty optional stands for the whole document.
DocumentRange document_range(const Json& params, bool ranged) {
  DocumentRange read{document_uri(params), std::nullopt};
  if (ranged) read.range = range_from(member(params, "range"));
  return read;
}

CodeActionParams code_action_params(const Json& params) {
  return {document_uri(params), range_from(member(params, "range"))};
}

// Serves both publishing and code actions, so the diagnostic inside a quick fix has the same form
// as the one the editor was shown.
Json diagnostic_json(const Diagnostic& diagnostic) {
  Json item{{"range", range_json(diagnostic.range)},
            {"severity", static_cast<int>(diagnostic.severity)},
            {"source", "folixa"},
            {"code", diagnostic.code},
            {"message", diagnostic.message}};
  // The member is left out when there is nothing related, instead of being sent as an empty list.
  if (!diagnostic.related.empty()) {
    Json information = Json::array();
    for (const RelatedInformation& related : diagnostic.related) {
      information.push_back(
          {{"location", location_json(related.location)}, {"message", related.message}});
    }
    item["relatedInformation"] = std::move(information);
  }
  return item;
}

Json publication_json(const Publication& publication, bool with_version) {
  // Starts as an array because a default Json is null. A publication without findings must send
  // [], which is how the editor learns to clear the ones it shows.
  Json diagnostics = Json::array();
  for (const Diagnostic& diagnostic : publication.diagnostics) {
    diagnostics.push_back(diagnostic_json(diagnostic));
  }
  Json params{{"uri", publication.uri}, {"diagnostics", std::move(diagnostics)}};
  // Tests whether there is a version, not its value, so version 0 is still sent. `with_version`
  // lets the caller hold it back.
  if (publication.version && with_version) params["version"] = *publication.version;
  return params;
}

// No hover is a valid answer, written as null, and not an error.
Json hover_json(const std::optional<Hover>& hover) {
  if (!hover) return nullptr;
  return {{"contents", markdown_json(hover->markdown)}, {"range", range_json(hover->range)}};
}

Json completion_json(const CompletionList& list) {
  Json items = Json::array();
  for (const CompletionItem& item : list.items) {
    Json shown{{"label", item.label}, {"kind", static_cast<int>(item.kind)}};
    if (item.detail) shown["detail"] = *item.detail;
    if (item.sorted_and_filtered) {
      shown["sortText"] = item.label;
      shown["filterText"] = item.label;
    }
    // The edit carries its own range, so what gets replaced doesn't depend on the editor's idea of
    // a word.
    shown["textEdit"] = text_edit_json(item.edit);
    // Three cases: the outer test asks whether a format was chosen at all, the inner one which.
    // True sends 2, false sends 1, and no choice omits the member, which LSP takes as plain text.
    if (item.snippet) shown["insertTextFormat"] = *item.snippet ? kSnippet : kPlainText;
    if (item.documentation) shown["documentation"] = *item.documentation;
    items.push_back(std::move(shown));
  }
  return {{"isIncomplete", list.incomplete}, {"items", std::move(items)}};
}

Json locations_json(const std::vector<Location>& locations) {
  Json array = Json::array();
  for (const Location& location : locations) array.push_back(location_json(location));
  return array;
}

Json prepared_rename_json(const PreparedRename& prepared) {
  return {{"range", range_json(prepared.range)}, {"placeholder", prepared.placeholder}};
}

// Groups the edits under the URI of their document, as in {"changes": {uri: [edit, edit]}}. This
// form carries no document versions. With no edits, "changes" is an empty object, not null.
Json workspace_edit_json(const WorkspaceEdit& edit) {
  Json changes = Json::object();
  for (const auto& [uri, edits] : edit) {
    Json list = Json::array();
    for (const TextEdit& text_edit : edits) list.push_back(text_edit_json(text_edit));
    changes[uri] = std::move(list);
  }
  return {{"changes", std::move(changes)}};
}

// Writes a flat list without children. LSP wants selectionRange to lie inside range; that isn't
// checked here, so symbols have to be built that way.
Json document_symbols_json(const std::vector<DocumentSymbol>& symbols) {
  Json array = Json::array();
  for (const DocumentSymbol& symbol : symbols) {
    array.push_back({{"name", symbol.name},
                     {"detail", symbol.detail},
                     {"kind", kSymbolFunction},
                     {"range", range_json(symbol.range)},
                     {"selectionRange", range_json(symbol.selection)}});
  }
  return array;
}

Json workspace_symbols_json(const std::vector<WorkspaceSymbol>& symbols) {
  Json array = Json::array();
  for (const WorkspaceSymbol& symbol : symbols) {
    array.push_back({{"name", symbol.name},
                     {"kind", kSymbolFunction},
                     {"location", location_json(symbol.location)}});
  }
  return array;
}

// Only lines are given, no characters, so a fold runs to the end of its first line and takes in
// its last line whole.
Json folding_ranges_json(const std::vector<FoldingRange>& ranges) {
  Json array = Json::array();
  for (const FoldingRange& range : ranges) {
    array.push_back({{"startLine", range.start_line}, {"endLine", range.end_line}});
  }
  return array;
}

// The numbers go out as they stand, so they must already be in LSP's relative encoding, five to a
// token. Their type and modifier numbers refer to the legend announced in feature_capabilities.
Json semantic_tokens_json(const SemanticTokens& tokens) {
  return {{"data", tokens.data}};
}

Json code_actions_json(const std::vector<CodeAction>& actions) {
  Json array = Json::array();
  for (const CodeAction& action : actions) {
    array.push_back({{"title", action.title},
                     {"kind", "quickfix"},
                     {"diagnostics", Json::array({diagnostic_json(action.diagnostic)})},
                     {"isPreferred", action.preferred},
                     {"edit", workspace_edit_json(action.edit)}});
  }
  return array;
}

Json signature_help_json(const std::optional<SignatureHelp>& help) {
  if (!help) return nullptr;
  Json signatures = Json::array();
  for (const Signature& signature : help->signatures) {
    Json parameters = Json::array();
    for (const SignatureParameter& parameter : signature.parameters) {
      // Two numbers in braces become an array, not an object, since the first is no string: 4 and
      // 9 give [4, 9]. LSP reads the pair as offsets into the signature's label, the end
      // exclusive.
      parameters.push_back({{"label", {parameter.label_begin, parameter.label_end}},
                            {"documentation", markdown_json(parameter.documentation)}});
    }
    signatures.push_back({{"label", signature.label},
                          {"documentation", markdown_json(signature.documentation)},
                          {"parameters", std::move(parameters)}});
  }
  return {{"signatures", std::move(signatures)},
          {"activeSignature", help->active_signature},
          {"activeParameter", help->active_parameter}};
}

// The padding puts a space between the hint and the text that follows it, so labels needn't end in
// one.
Json inlay_hints_json(const std::vector<InlayHint>& hints) {
  Json array = Json::array();
  for (const InlayHint& hint : hints) {
    array.push_back({{"position", position_json(hint.position)},
                     {"label", hint.label},
                     {"kind", kParameterHint},
                     {"paddingRight", true}});
  }
  return array;
}

Json document_highlights_json(const std::vector<DocumentHighlight>& highlights) {
  Json array = Json::array();
  for (const DocumentHighlight& highlight : highlights) {
    array.push_back({{"range", range_json(highlight.range)}, {"kind", kTextHighlight}});
  }
  return array;
}

Json document_links_json(const std::vector<DocumentLink>& links) {
  Json array = Json::array();
  for (const DocumentLink& link : links) {
    array.push_back({{"range", range_json(link.range)}, {"target", link.target}});
  }
  return array;
}

// An editor sends requests only for what is listed here, so an entry and its handler belong
// together. Completion turns resolveProvider off because completion_json already sends an item's
// detail and documentation with the list.
Json feature_capabilities() {
  // Taken from the features themselves, so that the order of the names matches the numbers in the
  // tokens: an editor looks up type 2 as the third name.
  const SemanticTokensLegend legend = semantic_tokens_legend();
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
      {"signatureHelpProvider", {{"triggerCharacters", {"{", ","}}}},
      {"inlayHintProvider", true},
      {"documentHighlightProvider", true},
      {"documentLinkProvider", {{"resolveProvider", false}}},
      {"semanticTokensProvider",
       {{"legend", {{"tokenTypes", legend.types}, {"tokenModifiers", legend.modifiers}}},
        {"full", true},
        {"range", true}}},
  };
}

}  // namespace folixa::lsp

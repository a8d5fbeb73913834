// LSP 3.17's JSON for what the features take and give (answers.h): the protocol layer's
// reading of parameters and writing of answers. The only place besides the messages
// themselves that knows JSON.
#pragma once

#include <string>
#include <vector>

#include "lsp/answers.h"
#include "lsp/documents.h"
#include "lsp/protocol.h"
#include "lsp/workspace.h"

namespace folixa::lsp {

// The Position and Range objects; InvalidParams when one has the wrong shape.
Position position_from(const Json& position);
Range range_from(const Json& range);
Json range_json(const Range& range);
Json location_json(const Location& location);

// The contentChanges of a didChange; InvalidParams when one has the wrong shape.
std::vector<ContentChange> content_changes(const Json& changes);

// The settings found in `options`: initializationOptions, a workspace/configuration answer
// for the section "folixa", or the settings of didChangeConfiguration. Both
// {"macroFile": ...} and {"folixa": {"macroFile": ...}} are read; what is absent or of the
// wrong type keeps its value in `base`.
Settings read_settings(const Json& options, Settings base);

// textDocument.uri, and with it position.
std::string document_uri(const Json& params);
TextPosition text_position(const Json& params);
ReferenceParams reference_params(const Json& params);
RenameParams rename_params(const Json& params);
DocumentRange document_range(const Json& params, bool ranged);
CodeActionParams code_action_params(const Json& params);

Json diagnostic_json(const Diagnostic& diagnostic);
Json publication_json(const Publication& publication, bool with_version);
Json hover_json(const std::optional<Hover>& hover);
Json completion_json(const CompletionList& list);
Json locations_json(const std::vector<Location>& locations);
Json prepared_rename_json(const PreparedRename& prepared);
Json workspace_edit_json(const WorkspaceEdit& edit);
Json document_symbols_json(const std::vector<DocumentSymbol>& symbols);
Json workspace_symbols_json(const std::vector<WorkspaceSymbol>& symbols);
Json folding_ranges_json(const std::vector<FoldingRange>& ranges);
Json semantic_tokens_json(const SemanticTokens& tokens);
Json code_actions_json(const std::vector<CodeAction>& actions);
Json signature_help_json(const std::optional<SignatureHelp>& help);
Json inlay_hints_json(const std::vector<InlayHint>& hints);
Json document_highlights_json(const std::vector<DocumentHighlight>& highlights);
Json document_links_json(const std::vector<DocumentLink>& links);

// The capabilities of the features, for initialize's answer.
Json feature_capabilities();

}  // namespace folixa::lsp

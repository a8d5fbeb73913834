/*
 * Runs the language server: one thread reads frames and, when options.threads is set, a second one
 * dispatches the messages. serve parses and classifies each frame, handles cancellation itself and
 * passes the rest on to dispatch, which answers requests, applies notifications and hands
 * responses to the session. Handlers work on the documents and workspace held by session_, and
 * changes to these lead to new requests to checks_. Apart from initialize itself, requests are
 * served only between initialize and shutdown, which initialized_ and shut_down_ record.
 */
#include "lsp/server.h"

#include <map>
#include <new>
#include <optional>
#include <thread>
#include <utility>

#include "lsp/channel.h"
#include "lsp/checks.h"
#include "lsp/convert.h"
#include "lsp/features.h"
#include "lsp/messages.h"
#include "lsp/protocol.h"
#include "lsp/session.h"
#include "lsp/uri.h"
#include "lsp/work_queue.h"

namespace folixa::lsp {

namespace {

// The statuses serve returns: 0 takes both a handled shutdown and an input that did not break,
// whether or not exit followed.
constexpr int kAfterShutdown = 0;
constexpr int kWithoutShutdown = 1;

std::string frame_problem(FrameStatus status) {
  switch (status) {
    case FrameStatus::kNoLength:
      return std::string(messages::kNoLength);
    case FrameStatus::kBadLength:
      return std::string(messages::kBadLength);
    case FrameStatus::kTooLong:
      return messages::too_long(kLongestBody);
    case FrameStatus::kBadHeader:
      return std::string(messages::kBadHeader);
    case FrameStatus::kCutShort:
      return std::string(messages::kCutShort);
    case FrameStatus::kReadError:
      return std::string(messages::kReadError);
    case FrameStatus::kMessage:
    case FrameStatus::kEnd:
      break;
  }
  return {};
}

class Server {
 public:
  Server(ByteSink& out, ByteSink& log, const Reloj& reloj, const ServerOptions& options)
      : writer_(out),
        session_(writer_, log, reloj),
        options_(options),
        features_(session_.site),
        checks_(
            session_, [this](const DocumentPtr& document) { return features_.check(document); },
            options.threads) {}

  int serve(ByteSource& in);

 private:
  void dispatch(const Message& message);
  void answer(const Message& message);
  Json handle_request(const Message& message, const RequestContext& context);
  // The answer of a feature, or nullopt when none answers `method`.
  std::optional<Json> answer_feature(const std::string& method, const Json& params,
                                     const RequestContext& context);
  void handle_notification(const Message& message);
  Json initialize(const Json& params);
  void initialized();
  void open(const Json& params);
  void change(const Json& params);
  void close(const Json& params);
  void watched_files_changed(const Json& params);
  void configuration_changed(const Json& params);
  void folders_changed(const Json& params);
  void ask_configuration();
  // Takes what `settings` sets, and checks every open document again.
  void apply_settings(const Json& settings);
  // Checks every open document again: what they depend on has changed.
  void check_all();

  // Members are built in this order and destroyed in reverse, and session_, features_ and checks_
  // are each given earlier ones at construction. Moving one up would hand it a member that does
  // not exist yet.
  FrameWriter writer_;
  Session session_;
  ServerOptions options_;
  Features features_;
  CheckQueue checks_;
  // Read and written by the dispatcher only.
  bool initialized_ = false;
  bool shut_down_ = false;
};

// Reads until exit, the end of the input or a broken frame. Without threads each message is
// handled before the next is read, so a cancellation is seen only after its target has been
// answered; with threads it can reach a request that is still queued or running.
int Server::serve(ByteSource& in) {
  FrameReader reader(in);
  WorkQueue<Message> inbox;
  std::thread dispatcher;
  if (options_.threads) {
    dispatcher = std::thread([&] {
      while (std::optional<Message> message = inbox.take()) dispatch(*message);
    });
  }
  // A broken input ends the server with status 1, whatever was said before it.
  bool broken = false;
  bool exit_asked = false;
  for (;;) {
    Frame frame = reader.next();
    if (frame.status != FrameStatus::kMessage) {
      // Only kEnd is an orderly end. After a bad header or length there is no telling where the
      // next frame starts, so reading does not resume.
      broken = frame.status != FrameStatus::kEnd;
      if (broken) session_.log_line(frame_problem(frame.status));
      break;
    }
    ParsedBody parsed = parse_body(frame.body);
    // The parsed tree owns its strings, so the raw text is released now; otherwise a large
    // document would be held twice for the rest of this round.
    frame.body = std::string();
    if (parsed.error) {
      // Sent from the reading thread, so it can go out before the replies to requests still
      // queued.
      session_.send(*parsed.error);
      continue;
    }
    Message message = classify(std::move(parsed.body));
    // Acted on here and not queued: waiting behind the request it names, it would come too late to
    // stop it.
    if (message.kind == MessageKind::kNotification && message.method == "$/cancelRequest") {
      if (const Json* id = optional_member(message.params, "id")) {
        session_.cancellations.cancel(*id);
      }
      continue;
    }
    // From now until it is answered, the request may be cancelled.
    if (message.kind == MessageKind::kRequest) session_.cancellations.begin(message.id);
    // Read no further after exit: what the dispatcher has queued is still answered.
    exit_asked = message.kind == MessageKind::kNotification && message.method == "exit";
    if (exit_asked) break;
    if (options_.threads) {
      inbox.post(std::move(message));
    } else {
      dispatch(message);
    }
  }
  // The dispatcher loops until take() gives it no message, so the inbox is closed before the join.
  // After the join the dispatcher can request no further checks, inbox may be destroyed, and
  // shut_down_ can be read here without a race.
  inbox.close();
  if (dispatcher.joinable()) dispatcher.join();
  checks_.stop();
  if (!broken && !exit_asked && !shut_down_) session_.log_line(messages::kEndWithoutExit);
  return !broken && shut_down_ ? kAfterShutdown : kWithoutShutdown;
}

// answer turns a handler's failures into replies; what is caught here is memory running out
// elsewhere, as in a notification or while a reply is sent. Uncaught on the dispatcher thread, it
// would terminate the process.
void Server::dispatch(const Message& message) {
  try {
    switch (message.kind) {
      case MessageKind::kRequest:
        answer(message);
        break;
      case MessageKind::kNotification:
        handle_notification(message);
        break;
      case MessageKind::kResponse:
        session_.answered(message.id, message.params);
        break;
      case MessageKind::kInvalid:
        session_.send(
            error_message(message.id, ErrorCode::kInvalidRequest, messages::kInvalidRequest));
        break;
    }
  } catch (const std::bad_alloc&) {
    session_.log_line(messages::kNoMemory);
  }
}

// The outcome, a result or one of the exceptions caught below, becomes one reply, since the client
// waits for each request it sent. The context refers to the message's id and must not outlive this
// call.
void Server::answer(const Message& message) {
  const Cancellations& cancellations = session_.cancellations;
  const Json& id = message.id;
  const RequestContext context{[&cancellations, &id] { return cancellations.cancelled(id); }};
  Json reply;
  try {
    // The request may have been cancelled while it waited in the queue; then the handler is not
    // run at all.
    if (context.cancelled()) {
      throw ResponseError(ErrorCode::kRequestCancelled, messages::kCancelled);
    }
    Json result = handle_request(message, context);
    // A cancellation during the handler counts too: the result may have been cut short because of
    // it, and is not sent as if it were complete.
    if (context.cancelled()) {
      throw ResponseError(ErrorCode::kRequestCancelled, messages::kCancelled);
    }
    reply = result_message(message.id, std::move(result));
  } catch (const ResponseError& error) {
    reply = error_message(message.id, error.code(), error.what());
  } catch (const Json::exception& error) {
    // A member of the wrong type that a handler read without asking.
    reply = error_message(message.id, ErrorCode::kInvalidParams, error.what());
  } catch (const std::bad_alloc&) {
    reply = error_message(message.id, ErrorCode::kInternalError, messages::kNoMemory);
  }
  // The id is released before the reply goes out. The other way round, a client that reuses the id
  // at once could have its new registration forgotten here.
  session_.cancellations.forget(message.id);
  session_.send(reply);
}

// The order of the tests decides which error a request gets: a repeated initialize is refused as
// such, other requests before the first one get ServerNotInitialized, and after shutdown the rest
// get InvalidRequest, a second shutdown included.
Json Server::handle_request(const Message& message, const RequestContext& context) {
  const std::string& method = message.method;
  if (method == "initialize") {
    if (initialized_) throw ResponseError(ErrorCode::kInvalidRequest, messages::kInitializedTwice);
    return initialize(message.params);
  }
  if (!initialized_) {
    throw ResponseError(ErrorCode::kServerNotInitialized, messages::kNotInitialized);
  }
  if (shut_down_) throw ResponseError(ErrorCode::kInvalidRequest, messages::kShutDown);
  if (method == "shutdown") {
    shut_down_ = true;
    // Becomes a JSON null, so the reply still has the "result" member that a success response
    // needs.
    return nullptr;
  }
  if (std::optional<Json> result = answer_feature(method, message.params, context)) {
    return std::move(*result);
  }
  throw ResponseError(ErrorCode::kMethodNotFound, messages::method_not_found(method));
}

// Only references and rename are given the context and can look at it while they work; for the
// other features a cancellation is noticed just before and after, in answer.
std::optional<Json> Server::answer_feature(const std::string& method, const Json& params,
                                           const RequestContext& context) {
  Features& f = features_;
  if (method == "textDocument/definition") {
    const std::optional<std::vector<Location>> found = definition(f, text_position(params));
    // A null is still an answer; an empty optional would end in MethodNotFound.
    return found ? locations_json(*found) : Json(nullptr);
  }
  if (method == "textDocument/references") {
    return locations_json(references(f, reference_params(params), context));
  }
  if (method == "textDocument/prepareRename") {
    return prepared_rename_json(prepare_rename(f, text_position(params)));
  }
  if (method == "textDocument/rename") {
    return workspace_edit_json(rename(f, rename_params(params), context));
  }
  if (method == "textDocument/hover") return hover_json(hover(f, text_position(params)));
  if (method == "textDocument/completion") {
    return completion_json(completion(f, text_position(params)));
  }
  if (method == "textDocument/documentSymbol") {
    return document_symbols_json(document_symbols(f, document_uri(params)));
  }
  if (method == "workspace/symbol") {
    return workspace_symbols_json(
        workspace_symbols(f, params.is_object() ? params.value("query", "") : ""));
  }
  if (method == "textDocument/foldingRange") {
    return folding_ranges_json(folding_ranges(f, document_uri(params)));
  }
  if (method == "textDocument/semanticTokens/full" ||
      method == "textDocument/semanticTokens/range") {
    const bool ranged = method == "textDocument/semanticTokens/range";
    return semantic_tokens_json(semantic_tokens(f, document_range(params, ranged)));
  }
  if (method == "textDocument/codeAction") {
    return code_actions_json(code_actions(f, code_action_params(params)));
  }
  if (method == "textDocument/signatureHelp") {
    return signature_help_json(signature_help(f, text_position(params)));
  }
  if (method == "textDocument/inlayHint") {
    return inlay_hints_json(inlay_hints(f, document_range(params, true)));
  }
  if (method == "textDocument/documentHighlight") {
    return document_highlights_json(document_highlights(f, text_position(params)));
  }
  if (method == "textDocument/documentLink") {
    return document_links_json(document_links(f, document_uri(params)));
  }
  return std::nullopt;
}

void Server::handle_notification(const Message& message) {
  // Before initialize every notification but exit is dropped, as LSP 3.17 asks.
  if (!initialized_) return;
  const std::string& method = message.method;
  // A notification gets no reply, so a refused one is only logged. Running out of memory passes
  // through to dispatch.
  try {
    if (method == "initialized") {
      initialized();
    } else if (method == "textDocument/didOpen") {
      open(message.params);
    } else if (method == "textDocument/didChange") {
      change(message.params);
    } else if (method == "textDocument/didClose") {
      close(message.params);
    } else if (method == "workspace/didChangeWatchedFiles") {
      watched_files_changed(message.params);
    } else if (method == "workspace/didChangeConfiguration") {
      configuration_changed(message.params);
    } else if (method == "workspace/didChangeWorkspaceFolders") {
      folders_changed(message.params);
    }
    // Anything else (didSave, $/setTrace, unknown "$/" notifications) needs nothing.
  } catch (const ResponseError& error) {
    session_.log_line(messages::ignored_notification(method, error.what()));
  } catch (const Json::exception& error) {
    session_.log_line(messages::ignored_notification(method, error.what()));
  }
}

// Reads what the client can do, settles the folders and first settings, and replies with the
// capabilities. initialized_ is set after the client's parameters have been read, so if one of
// them makes this throw, the client gets an error and may send initialize again.
Json Server::initialize(const Json& params) {
  if (!params.is_object()) {
    throw ResponseError(ErrorCode::kInvalidParams, messages::wrong_member("params", "object"));
  }
  static const Json kNone = Json::object();
  const Json* given = optional_member(params, "capabilities");
  const Json& capabilities = given != nullptr && given->is_object() ? *given : kNone;
  ClientAbilities& client = session_.site.client;
  const Json encodings = capabilities.value("/general/positionEncodings"_json_pointer, Json());
  if (encodings.is_array()) {
    for (const Json& encoding : encodings) {
      // UTF-8 is taken wherever it stands in the client's list; without it the encoding keeps its
      // present value. The reply below states the outcome.
      if (encoding == "utf-8") client.encoding = Encoding::kUtf8;
    }
  }
  const auto flag = [&](const char* pointer) {
    const Json value = capabilities.value(Json::json_pointer(pointer), Json());
    return value.is_boolean() && value.get<bool>();
  };
  client.configuration = flag("/workspace/configuration");
  client.watched_files = flag("/workspace/didChangeWatchedFiles/dynamicRegistration");
  client.related_information = flag("/textDocument/publishDiagnostics/relatedInformation");
  client.diagnostic_versions = flag("/textDocument/publishDiagnostics/versionSupport");
  client.snippets = flag("/textDocument/completion/completionItem/snippetSupport");

  // The sources are tried in turn, each only if those before it gave no folder: a workspaceFolders
  // list whose URIs all lack a path falls through to rootUri, then rootPath, then the working
  // folder. The list therefore never ends up empty.
  std::vector<std::string> folders;
  if (const Json* list = optional_member(params, "workspaceFolders"); list && list->is_array()) {
    for (const Json& folder : *list) {
      const std::string path = path_of_uri(folder.value("uri", ""));
      if (!path.empty()) folders.push_back(path);
    }
  }
  if (folders.empty()) {
    if (const Json* root = optional_member(params, "rootUri"); root && root->is_string()) {
      const std::string path = path_of_uri(root->get<std::string>());
      if (!path.empty()) folders.push_back(path);
    }
  }
  if (folders.empty()) {
    if (const Json* root = optional_member(params, "rootPath"); root && root->is_string()) {
      folders.push_back(absolute_path(root->get<std::string>(), options_.working_folder));
    }
  }
  if (folders.empty()) folders.push_back(options_.working_folder);
  static const Json kNoOptions;
  const Json* options = optional_member(params, "initializationOptions");
  // Options are read on top of default Settings here, while apply_settings starts from the current
  // ones.
  const Settings settings = read_settings(options != nullptr ? *options : kNoOptions, Settings{});
  session_.site.update_workspace([&](Workspace& held) {
    held.set_folders(std::move(folders));
    held.set_settings(settings);
  });
  initialized_ = true;

  Json result{{"capabilities", feature_capabilities()},
              {"serverInfo", {{"name", "folixa-lsp"}, {"version", FOLIXA_VERSION}}}};
  result["capabilities"]["positionEncoding"] =
      client.encoding == Encoding::kUtf8 ? "utf-8" : "utf-16";
  result["capabilities"]["textDocumentSync"] = {
      {"openClose", true}, {"change", 2}, {"save", {{"includeText", false}}}};
  result["capabilities"]["workspace"] = {
      {"workspaceFolders", {{"supported", true}, {"changeNotifications", true}}}};
  return result;
}

void Server::initialized() {
  if (session_.site.client.watched_files) {
    // Every file: a page, a macro file, and any file a page includes.
    const Json watchers = Json::array({{{"globPattern", "**/*"}}});
    Json registration{{"id", "folixa-watched-files"},
                      {"method", "workspace/didChangeWatchedFiles"},
                      {"registerOptions", {{"watchers", watchers}}}};
    session_.request("client/registerCapability",
                     {{"registrations", Json::array({std::move(registration)})}},
                     [](const Json&) {});
  }
  ask_configuration();
}

// Asks for one section, scoped to the first folder if there is one, so the result to expect is an
// array of one. The answer arrives later as a response message; a result that is no array, such as
// the null left by an error, changes no settings.
void Server::ask_configuration() {
  if (!session_.site.client.configuration) return;
  const Workspace workspace = session_.site.workspace();
  Json items = Json::array();
  items.push_back({{"section", "folixa"}});
  if (!workspace.folders().empty()) {
    items[0]["scopeUri"] = uri_of_path(workspace.folders().front());
  }
  session_.request("workspace/configuration", {{"items", items}}, [this](const Json& result) {
    if (result.is_array() && !result.empty()) apply_settings(result[0]);
  });
}

void Server::apply_settings(const Json& settings) {
  const Settings changed = read_settings(settings, session_.site.workspace().settings());
  // The new settings have to be in the workspace and the macro files forgotten before checks are
  // requested, or a check could still run on the old state.
  session_.site.update_workspace([&](Workspace& workspace) { workspace.set_settings(changed); });
  features_.forget_macro_files();
  check_all();
}

void Server::open(const Json& params) {
  const Json& item = member(params, "textDocument");
  const std::string uri = string_member(item, "uri");
  const DocumentPtr document =
      session_.site.documents.open(uri, path_of_uri(uri), item.value("languageId", ""),
                                   integer_member(item, "version"), string_member(item, "text"));
  checks_.request(uri);
  if (features_.is_macro_file(document)) check_all();
}

void Server::change(const Json& params) {
  const Json& item = member(params, "textDocument");
  const std::string uri = string_member(item, "uri");
  // Positions in the changes count units of the encoding agreed in initialize, so it is passed
  // along. A null document means the change is refused, which handle_notification logs.
  const DocumentPtr document = session_.site.documents.change(
      uri, integer_member(item, "version"), content_changes(member(params, "contentChanges")),
      session_.site.client.encoding);
  if (!document) throw ResponseError(ErrorCode::kInvalidParams, messages::kNotOpen);
  if (features_.is_macro_file(document)) {
    check_all();
  } else {
    checks_.request(uri);
  }
}

void Server::close(const Json& params) {
  const std::string uri = string_member(member(params, "textDocument"), "uri");
  // Fetched before the store closes it, because features_.closed still needs the document
  // afterwards. It may be null; the checks for the URI are cleared either way.
  const DocumentPtr document = session_.site.documents.find(uri);
  session_.site.documents.close(uri);
  checks_.clear(uri);
  // A macro file closed unsaved: the pages go back to the one on disk.
  if (document && features_.closed(document)) check_all();
}

void Server::watched_files_changed(const Json& params) {
  const Json& changes = member(params, "changes");
  // One round of checks follows the whole batch, however many files it names, and none when no URI
  // gave a path.
  bool any = false;
  for (const Json& change : changes) {
    const std::string path = path_of_uri(string_member(change, "uri"));
    if (!path.empty()) {
      features_.file_changed(path);
      any = true;
    }
  }
  // A macro file, a fragment or a new macros.txt: any of them can change what a page says.
  if (any) check_all();
}

void Server::configuration_changed(const Json& params) {
  // A client that can be asked for its configuration is asked, and the settings in the
  // notification itself are ignored; other clients have to send them along.
  if (session_.site.client.configuration) {
    ask_configuration();
    return;
  }
  if (const Json* settings = optional_member(params, "settings")) apply_settings(*settings);
}

void Server::folders_changed(const Json& params) {
  const Json& event = member(params, "event");
  // Edits a copy and puts it back in one update, so an entry that throws on the way leaves the
  // workspace unchanged. Removals come first: a folder named in both lists ends up present.
  std::vector<std::string> folders = session_.site.workspace().folders();
  for (const Json& removed : event.value("removed", Json::array())) {
    const std::string path = path_of_uri(removed.value("uri", ""));
    std::erase(folders, path);
  }
  for (const Json& added : event.value("added", Json::array())) {
    const std::string path = path_of_uri(added.value("uri", ""));
    if (!path.empty()) folders.push_back(path);
  }
  session_.site.update_workspace([&](Workspace& workspace) { workspace.set_folders(folders); });
  features_.forget_macro_files();
  check_all();
}

// Only asks for the checks. The list comes from the store, so a document that close has just taken
// out is not checked again.
void Server::check_all() {
  for (const DocumentPtr& document : session_.site.documents.all()) checks_.request(document->uri);
}

}  // namespace

// Blocks until the server is done. The Server is a local that stays at one address, as the lambda
// it gave to checks_ and the dispatcher thread both hold its `this`.
int serve(ByteSource& in, ByteSink& out, ByteSink& log, const Reloj& reloj,
          const ServerOptions& options) {
  Server server(out, log, reloj, options);
  return server.serve(in);
}

}  // namespace folixa::lsp

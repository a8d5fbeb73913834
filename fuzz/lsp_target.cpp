// folixa-lsp's input: the server is fed one input at a time, in process, and what it sends
// back is checked. The first byte chooses how the rest is read:
// - 0 or 4 modulo 8: the bytes themselves are the stream (framing and dispatch over
//   anything);
// - 2 modulo 8: the rest is split at each 0x1E byte into message bodies, each framed with
//   its right length (JSON-RPC over anything, past the framing);
// - 6 modulo 8: one message whose JSON nests as deep as its next bytes say, up to 262,140
//   levels, in a request's or a notification's params, a response's result or a string,
//   complete or cut short; it must be refused when it nests past the bound, and the server
//   must answer the request after it;
// - odd: the rest is split like the other targets' sites into a macro file, a page and a
//   script, and the script's bytes drive well-formed messages: the two documents opened,
//   then requests of every kind at positions taken from the script, and changes.
// What must hold: no crash or hang; every message sent is valid JSON-RPC 2.0; every range
// and position lies inside its document as it stood when the message was sent, and every
// parameter of a signature inside its label.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "expander/clock.h"
#include "fuzz/properties.h"
#include "fuzz/site_files.h"
#include "lsp/channel.h"
#include "lsp/convert.h"
#include "lsp/documents.h"
#include "lsp/positions.h"
#include "lsp/protocol.h"
#include "lsp/server.h"
#include "textio/byte_stream.h"

namespace {

using namespace folixa;
using folixa::fuzz::require;
using lsp::Json;

constexpr std::string_view kFolder = "/folixa-fuzz/sitio";
const std::string kPageUri = "file:///folixa-fuzz/sitio/paginas/p.txt";
const std::string kMacrosUri = "file:///folixa-fuzz/sitio/macros.txt";

std::string framed(const Json& message) {
  const std::string body = lsp::serialize(message);
  return lsp::frame_header(body.size()) + body;
}

// Serves the messages one per read, and notes how much the server had written by then:
// without threads, everything before a read answers the messages before it.
class ScriptSource final : public ByteSource {
 public:
  ScriptSource(const std::vector<std::string>& messages, const StringSink& out)
      : messages_(messages), out_(out) {}
  std::ptrdiff_t read(char* buffer, std::size_t capacity) override {
    if (next_ == messages_.size()) return 0;
    if (sent_ == 0) marks_.push_back(out_.data().size());
    const std::string& message = messages_[next_];
    const std::size_t count = std::min(capacity, message.size() - sent_);
    std::copy_n(message.data() + sent_, count, buffer);
    sent_ += count;
    if (sent_ == message.size()) {
      ++next_;
      sent_ = 0;
    }
    return static_cast<std::ptrdiff_t>(count);
  }
  // Where the output stood when message k began to be read.
  [[nodiscard]] const std::vector<std::size_t>& marks() const { return marks_; }

 private:
  const std::vector<std::string>& messages_;
  const StringSink& out_;
  std::size_t next_ = 0;
  std::size_t sent_ = 0;
  std::vector<std::size_t> marks_;
};

struct Sent {
  std::size_t offset;  // where the message starts in the output
  Json body;
};

// Every message the server wrote, each a valid JSON-RPC 2.0 message.
std::vector<Sent> split_output(const std::string& out) {
  std::vector<Sent> sent;
  MemorySource source(out);
  lsp::FrameReader reader(source);
  std::size_t offset = 0;
  for (;;) {
    lsp::Frame frame = reader.next();
    if (frame.status == lsp::FrameStatus::kEnd) break;
    require(frame.status == lsp::FrameStatus::kMessage, "the output is framed");
    Json body = Json::parse(frame.body, nullptr, false);
    require(!body.is_discarded() && body.is_object(), "every message is a JSON object");
    require(body.value("jsonrpc", "") == "2.0", "every message says jsonrpc 2.0");
    const bool has_method = body.contains("method") && body["method"].is_string();
    const bool has_id = body.contains("id");
    if (!has_method) {
      require(has_id, "a response has an id");
      require(body.contains("result") != body.contains("error"),
              "a response has a result or an error");
      if (body.contains("error")) {
        require(body["error"]["code"].is_number_integer() && body["error"]["message"].is_string(),
                "an error has a code and a message");
      }
    }
    sent.push_back({offset, std::move(body)});
    offset += lsp::frame_header(frame.body.size()).size() + frame.body.size();
  }
  return sent;
}

using Texts = std::map<std::string, std::string>;

class RangeCheck {
 public:
  RangeCheck(const Texts& texts, lsp::Encoding encoding) : texts_(texts), encoding_(encoding) {}

  void walk(const Json& value, const std::string& uri) const {
    if (value.is_array()) {
      for (const Json& item : value) walk(item, uri);
      return;
    }
    if (!value.is_object()) return;
    std::string here = uri;
    if (const auto found = value.find("uri"); found != value.end() && found->is_string()) {
      here = found->get<std::string>();
    }
    if (value.contains("start") && value.contains("end") && value["start"].is_object()) {
      position(value["start"], here);
      position(value["end"], here);
    }
    if (const auto found = value.find("position"); found != value.end() && found->is_object()) {
      position(*found, here);  // an inlay hint's
    }
    if (const auto found = value.find("parameters");
        found != value.end() && found->is_array() && value.contains("label")) {
      const std::size_t length = lsp::units(value["label"].get<std::string>(), encoding_);
      for (const Json& parameter : *found) {
        const Json& label = parameter.at("label");
        require(label.at(0).get<std::size_t>() <= label.at(1).get<std::size_t>() &&
                    label.at(1).get<std::size_t>() <= length,
                "a parameter's label lies inside its signature's");
      }
    }
    for (const auto& [key, item] : value.items()) {
      walk(item, texts_.contains(key) ? key : here);  // WorkspaceEdit.changes: uri -> edits
    }
  }

  void tokens(const Json& data, const std::string& uri) const {
    const auto text = texts_.find(uri);
    if (text == texts_.end() || !data.is_array()) return;
    require(data.size() % 5 == 0, "semantic tokens come in fives");
    const lsp::LineIndex lines(text->second);
    std::uint64_t line = 0;
    std::uint64_t start = 0;
    for (std::size_t k = 0; k + 4 < data.size(); k += 5) {
      const auto delta_line = data[k].get<std::uint64_t>();
      line += delta_line;
      start = delta_line > 0 ? data[k + 1].get<std::uint64_t>()
                             : start + data[k + 1].get<std::uint64_t>();
      require(line < lines.line_count(), "a token's line is inside its document");
      const lsp::Span span = lines.line_span(text->second, line);
      const std::size_t length = lsp::units(
          std::string_view(text->second).substr(span.begin, span.end - span.begin), encoding_);
      require(start + data[k + 2].get<std::uint64_t>() <= length, "a token ends inside its line");
    }
  }

 private:
  void position(const Json& at, const std::string& uri) const {
    const auto text = texts_.find(uri);
    if (text == texts_.end()) return;  // a file the editor does not have open
    const lsp::LineIndex lines(text->second);
    const auto line = at.at("line").get<std::uint64_t>();
    require(line < lines.line_count(), "a range's line is inside its document");
    const lsp::Span span = lines.line_span(text->second, line);
    const std::size_t length = lsp::units(
        std::string_view(text->second).substr(span.begin, span.end - span.begin), encoding_);
    if (at.at("character").get<std::uint64_t>() > length) {
      std::fprintf(stderr, "%s: line %zu holds %zu units: %s\n", uri.c_str(),
                   static_cast<std::size_t>(line), length, at.dump().c_str());
    }
    require(at.at("character").get<std::uint64_t>() <= length,
            "a range's character is inside its line");
  }

  const Texts& texts_;
  lsp::Encoding encoding_;
};

// The script's bytes, read a few at a time.
class Script {
 public:
  explicit Script(std::string_view bytes) : bytes_(bytes) {}
  [[nodiscard]] bool more() const { return at_ < bytes_.size(); }
  std::uint32_t next() { return more() ? static_cast<unsigned char>(bytes_[at_++]) : 0; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// A text as the server receives it: JSON carries UTF-8, and a byte that is not gets replaced.
std::string as_sent(std::string_view text) {
  return Json::parse(lsp::serialize(Json(std::string(text)))).get<std::string>();
}

Json position_json(std::uint32_t line, std::uint32_t character) {
  return {{"line", line}, {"character", character}};
}

struct Scripted {
  std::vector<std::string> messages;
  std::vector<Texts> texts;          // after each message
  std::vector<std::string> subject;  // the document each message is about
  lsp::Encoding encoding = lsp::Encoding::kUtf16;
};

Scripted write_script(const fuzz::SiteFiles& files, std::uint32_t options) {
  Scripted out;
  out.encoding = (options & 2) != 0 ? lsp::Encoding::kUtf8 : lsp::Encoding::kUtf16;
  Texts texts;
  const auto add = [&](const Json& message, const std::string& uri) {
    out.messages.push_back(framed(message));
    out.texts.push_back(texts);
    out.subject.push_back(uri);
  };
  Json capabilities = {
      {"textDocument",
       {{"publishDiagnostics", {{"relatedInformation", true}, {"versionSupport", true}}},
        {"completion", {{"completionItem", {{"snippetSupport", true}}}}}}}};
  if (out.encoding == lsp::Encoding::kUtf8) {
    capabilities["general"] = {{"positionEncodings", {"utf-8", "utf-16"}}};
  }
  add(lsp::request_message(
          0, "initialize",
          {{"rootUri", "file://" + std::string(kFolder)}, {"capabilities", capabilities}}),
      "");
  add(lsp::notification_message("initialized", Json::object()), "");
  texts[kMacrosUri] = as_sent(files.macros);
  add(lsp::notification_message("textDocument/didOpen", {{"textDocument",
                                                          {{"uri", kMacrosUri},
                                                           {"languageId", "folixa-macros"},
                                                           {"version", 1},
                                                           {"text", std::string(files.macros)}}}}),
      kMacrosUri);
  texts[kPageUri] = as_sent(files.page);
  add(lsp::notification_message("textDocument/didOpen", {{"textDocument",
                                                          {{"uri", kPageUri},
                                                           {"languageId", "folixa"},
                                                           {"version", 1},
                                                           {"text", texts[kPageUri]}}}}),
      kPageUri);

  static const std::vector<std::string> kMethods = {
      "textDocument/hover",
      "textDocument/definition",
      "textDocument/completion",
      "textDocument/references",
      "textDocument/prepareRename",
      "textDocument/rename",
      "textDocument/documentSymbol",
      "textDocument/foldingRange",
      "textDocument/semanticTokens/full",
      "textDocument/semanticTokens/range",
      "textDocument/codeAction",
      "textDocument/signatureHelp",
      "textDocument/inlayHint",
      "textDocument/documentHighlight",
      "textDocument/documentLink",
      "workspace/symbol",
      "change",
      "change",
  };
  Script script(files.included);
  std::int64_t version = 1;
  int id = 1;
  while (script.more() && id < 64) {
    const std::uint32_t op = script.next();
    const std::string& method = kMethods[op % kMethods.size()];
    const std::string& uri = (op & 0x80) != 0 ? kMacrosUri : kPageUri;
    const std::uint32_t line = script.next() % 8;
    const std::uint32_t character = script.next() % 24;
    const Json here = position_json(line, character);
    const Json later = position_json(line + script.next() % 3, script.next() % 24);
    const Json document = {{"uri", uri}};
    if (method == "change") {
      std::string inserted;
      const std::uint32_t length = script.next() % 4;
      for (std::uint32_t k = 0; k < length; ++k)
        inserted.push_back(static_cast<char>(script.next()));
      inserted = lsp::to_utf8(inserted);
      const Json changes =
          Json::array({{{"range", {{"start", here}, {"end", later}}}, {"text", inserted}}});
      try {
        lsp::apply_changes(texts[uri], lsp::content_changes(changes), out.encoding);
      } catch (const lsp::ResponseError&) {
        continue;  // the end lies before the start: the server ignores it, so does the model
      }
      add(lsp::notification_message("textDocument/didChange",
                                    {{"textDocument", {{"uri", uri}, {"version", ++version}}},
                                     {"contentChanges", changes}}),
          uri);
      continue;
    }
    Json params = {{"textDocument", document}, {"position", here}};
    if (method == "textDocument/references")
      params["context"] = {{"includeDeclaration", (op & 1) != 0}};
    if (method == "textDocument/rename") {
      static const std::vector<std::string> kNames = {
          "nuevo", "", "con blanco", "fecha", "par2", "a.b", "x@y", std::string(120, 'n')};
      params["newName"] = kNames[script.next() % kNames.size()];
    }
    if (method == "textDocument/semanticTokens/range" || method == "textDocument/codeAction" ||
        method == "textDocument/inlayHint") {
      params.erase("position");
      params["range"] = {{"start", here}, {"end", later}};
      params["context"] = {{"diagnostics", Json::array()}};
    }
    if (method == "workspace/symbol")
      params = {{"query", std::string(1, static_cast<char>('a' + character % 26))}};
    if (method == "textDocument/documentSymbol" || method == "textDocument/foldingRange" ||
        method == "textDocument/semanticTokens/full" || method == "textDocument/documentLink") {
      params.erase("position");
    }
    add(lsp::request_message(id++, method, params), uri);
  }
  add(lsp::request_message(id, "shutdown", nullptr), "");
  add(lsp::notification_message("exit", nullptr), "");
  return out;
}

void run_structured(std::string_view input) {
  if (input.empty()) return;
  const auto options = static_cast<unsigned char>(input[0]);
  const Scripted scripted = write_script(fuzz::split_site(input.substr(1)), options);
  StringSink out;
  NullSink log;
  ScriptSource source(scripted.messages, out);
  const FixedClock reloj({2026, 12, 23});
  lsp::ServerOptions server_options;
  server_options.working_folder = std::string(kFolder);
  server_options.threads = false;
  const int status = lsp::serve(source, out, log, reloj, server_options);
  if (status != 0) std::fprintf(stderr, "%s\n", out.data().c_str());
  require(status == 0, "a well-formed session ends with status 0");

  const std::vector<std::size_t>& marks = source.marks();
  std::size_t message = 0;
  std::map<std::int64_t, std::size_t> request_of;  // id -> the message that asked it
  for (std::size_t k = 0; k < scripted.messages.size(); ++k) {
    const Json body =
        Json::parse(scripted.messages[k].substr(scripted.messages[k].find("\r\n\r\n") + 4));
    if (body.contains("id")) request_of[body["id"].get<std::int64_t>()] = k;
  }
  for (const Sent& sent : split_output(out.data())) {
    // The message the server was handling when it wrote this one.
    while (message + 1 < marks.size() && marks[message + 1] <= sent.offset) ++message;
    std::size_t cause = message;
    std::string subject = scripted.subject[cause];
    if (sent.body.contains("id") && sent.body["id"].is_number_integer()) {
      const auto found = request_of.find(sent.body["id"].get<std::int64_t>());
      require(found != request_of.end(), "a response answers a request that was made");
      cause = found->second;
      subject = scripted.subject[cause];
    }
    const RangeCheck check(scripted.texts[cause], scripted.encoding);
    check.walk(sent.body, subject);
    const Json& result = sent.body.contains("result") ? sent.body["result"] : Json();
    if (result.is_object() && result.contains("data")) check.tokens(result["data"], subject);
  }
}

std::pair<std::string, int> serve_bytes(std::string input);

void run_raw(std::string_view input) {
  split_output(serve_bytes(std::string(input)).first);
}

// Serves `input` whole to a server without threads; what it wrote, and its status.
std::pair<std::string, int> serve_bytes(std::string input) {
  MemorySource source{std::move(input)};
  StringSink out;
  NullSink log;
  const FixedClock reloj({2026, 12, 23});
  lsp::ServerOptions server_options;
  server_options.working_folder = std::string(kFolder);
  server_options.threads = false;
  const int status = lsp::serve(source, out, log, reloj, server_options);
  return {out.data(), status};
}

std::string frame_body(std::string_view body) {
  return lsp::frame_header(body.size()) + std::string(body);
}

void run_framed(std::string_view input) {
  std::string stream;
  for (;;) {
    const std::size_t separator = input.find('\x1e');
    stream += frame_body(input.substr(0, separator));
    if (separator == std::string_view::npos) break;
    input.remove_prefix(separator + 1);
  }
  split_output(serve_bytes(std::move(stream)).first);
}

void run_nested(std::string_view input) {
  Script script(input);
  const std::size_t depth = ((script.next() << 8U) | script.next()) * 4;
  const std::uint32_t place = script.next() % 4;
  const bool objects = place != 3 && (script.next() & 1) != 0;  // no quotes inside a string
  const bool cut_short = (script.next() & 1) != 0;
  std::string open;
  std::string close;
  for (std::size_t level = 0; level < depth; ++level) {
    const bool object = objects && (script.more() ? (script.next() & 1) != 0 : level % 2 == 0);
    open += object ? "{\"a\":" : "[";
    close += object ? "}" : "]";
  }
  std::reverse(close.begin(), close.end());
  const std::string value = open + (cut_short ? "" : "0" + close);
  std::string body;
  switch (place) {
    case 0:
      body = R"({"jsonrpc":"2.0","id":7,"method":"textDocument/hover","params":[)" + value + "]}";
      break;
    case 1:
      body = R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":[)" + value + "]}";
      break;
    case 2:
      body = R"({"jsonrpc":"2.0","id":1,"result":)" + value + "}";
      break;
    default:
      body = R"({"jsonrpc":"2.0","id":7,"method":"x","params":[")" + value + R"("]})";
      break;
  }
  const std::string stream =
      framed(lsp::request_message(0, "initialize", {{"capabilities", Json::object()}})) +
      frame_body(body) + framed(lsp::request_message(99, "folixa/nada", Json::object())) +
      framed(lsp::request_message(100, "shutdown", nullptr)) +
      framed(lsp::notification_message("exit", nullptr));
  const auto [out, status] = serve_bytes(stream);
  require(status == 0, "the server goes on after a nested message, and ends on exit");
  bool refused = false;
  bool answered = false;
  for (const Sent& sent : split_output(out)) {
    if (!sent.body.contains("error")) continue;
    const Json& code = sent.body["error"]["code"];
    refused = refused || code == -32600 || code == -32700;
    answered = answered || (sent.body["id"] == 99 && code == -32601);
  }
  require(answered, "the request after a nested message is answered");
  // The brackets of the value, then the message's own object and params array.
  if (place != 3 && depth + 2 > lsp::kDeepestNesting) {
    require(refused, "a message nested past the bound is refused");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.empty()) return 0;
  const auto mode = static_cast<unsigned char>(input[0]);
  if ((mode & 1) != 0) {
    run_structured(input);
  } else if (mode % 8 == 2) {
    run_framed(input.substr(1));
  } else if (mode % 8 == 6) {
    run_nested(input.substr(1));
  } else {
    run_raw(input.substr(1));
  }
  return 0;
}

// folixa-lsp under what a hostile or broken client sends, driven over pipes: ids at the
// integer limits, parameters of the wrong types, positions past the text or inside a
// character, odd URIs, devices and FIFOs to include, thousands of documents and one of 60 MB.
// Every request is answered, nothing ends the server, and shutdown still ends it with 0.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "lsp/lsp_client.h"

namespace folixa::test_support {
namespace {

constexpr int kAnswered = 0;  // a result, no error

const std::string kMacros = "#vorne file#\n@macro a\nA\n@end macro\n@macro b\nB\n@end macro\n";
// Line 1 starts with an emoji: two UTF-16 units, four bytes.
const std::string kPage = "@a;\n\xF0\x9F\x98\x80@b;\n";

class HostileInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_.write("macros.txt", kMacros);
    sandbox_.write("p.txt", kPage);
  }
  LspClient& start(const Json& capabilities = Json::object()) {
    client_ = std::make_unique<LspClient>(FOLIXA_LSP_BIN, sandbox_.dir());
    client_->initialize(capabilities);
    return *client_;
  }
  void open(const std::string& uri, const std::string& text) {
    client_->notify("textDocument/didOpen",
                    {{"textDocument",
                      {{"uri", uri}, {"languageId", "folixa"}, {"version", 1}, {"text", text}}}});
  }
  // The server still works: a hover on the first invocation of p.txt shows macro a.
  void expect_still_answering() {
    const Json hover = client_->call("textDocument/hover", at(client_->uri("p.txt"), 0, 1));
    ASSERT_TRUE(hover.contains("result")) << hover.dump();
    EXPECT_NE(hover["result"].dump().find("**a**"), std::string::npos) << hover.dump();
    client_->shutdown_and_exit();
    EXPECT_EQ(client_->wait_exit(), 0) << client_->errors();
  }

  Sandbox sandbox_;
  std::unique_ptr<LspClient> client_;
};

// An id is echoed as it came, whatever integer it is; one that no 64-bit integer holds, or
// that is no integer or string, is no request.
TEST_F(HostileInputTest, IdsAtTheIntegerLimitsComeBackAsTheyWere) {
  LspClient& client = start();
  struct Case {
    std::string id;  // as written in the message
    int code;
    Json echoed;
  };
  const std::vector<Case> cases = {
      {"0", kMethodNotFound, 0},
      {"-1", kMethodNotFound, -1},
      {"2147483647", kMethodNotFound, 2147483647},
      {"-2147483648", kMethodNotFound, -2147483648LL},
      {"9223372036854775807", kMethodNotFound, 9223372036854775807LL},
      {"-9223372036854775808", kMethodNotFound, Json::parse("-9223372036854775808")},
      {"18446744073709551615", kMethodNotFound, 18446744073709551615ULL},
      {"18446744073709551616", kInvalidRequest, nullptr},
      {"-9223372036854775809", kInvalidRequest, nullptr},
      {"1.5", kInvalidRequest, nullptr},
      {"1e400", kParseError, nullptr},
      {"true", kInvalidRequest, nullptr},
      {"[1]", kInvalidRequest, nullptr},
      {"{\"a\":1}", kInvalidRequest, nullptr},
      {"\"\"", kMethodNotFound, ""},
      {"\"" + std::string(10000, 'i') + "\"", kMethodNotFound, std::string(10000, 'i')},
  };
  for (const Case& c : cases) {
    client.send_raw(framed(R"({"jsonrpc":"2.0","method":"folixa/nada","id":)" + c.id + "}"));
    const Json answer = client.wait_for([&](const Json& message) {
      return message.contains("error") && message["id"] == c.echoed;
    });
    ASSERT_TRUE(answer.is_object()) << c.id.substr(0, 40);
    EXPECT_EQ(error_code(answer), c.code) << c.id.substr(0, 40);
  }
  // A request that works, and cancellations, at the limits.
  const Json big = 18446744073709551615ULL;
  client.notify("$/cancelRequest", {{"id", big}});
  client.send({{"jsonrpc", "2.0"},
               {"id", big},
               {"method", "textDocument/hover"},
               {"params", at(client.uri("p.txt"), 0, 1)}});
  EXPECT_EQ(error_code(client.response(big)), kInvalidParams);  // p.txt is not open
  client.send_raw(framed(R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":[1]}})"));
  open(client.uri("p.txt"), kPage);
  expect_still_answering();
}

// Each request with a parameter of the wrong type is refused with -32602, or answered where
// the field is one the server may do without; each such notification is ignored with a line
// on standard error. The document stays as the last good message left it.
TEST_F(HostileInputTest, ParametersOfTheWrongTypesAreRefusedOneByOne) {
  LspClient& client = start();
  const std::string uri = client.uri("p.txt");
  open(uri, kPage);
  const Json doc = {{"uri", uri}};
  const Json zero = {{"line", 0}, {"character", 1}};
  const Json range = {{"start", zero}, {"end", zero}};
  struct Case {
    const char* method;
    Json params;
    int code;
  };
  const std::vector<Case> cases = {
      {"textDocument/hover", Json::array(), kInvalidParams},
      {"textDocument/hover", {{"textDocument", uri}, {"position", zero}}, kInvalidParams},
      {"textDocument/hover", {{"textDocument", {{"uri", 7}}}, {"position", zero}}, kInvalidParams},
      {"textDocument/hover", {{"textDocument", doc}, {"position", "0:1"}}, kInvalidParams},
      {"textDocument/hover", at(uri, "0", 1), kInvalidParams},
      {"textDocument/hover", at(uri, -1, 1), kInvalidParams},
      {"textDocument/hover", at(uri, 0.5, 1), kInvalidParams},
      {"textDocument/hover", at(uri, 0, nullptr), kInvalidParams},
      {"textDocument/hover", at(uri, 4294967296LL, 1), kInvalidParams},
      {"textDocument/hover", {{"textDocument", doc}}, kInvalidParams},
      {"textDocument/definition", nullptr, kInvalidParams},
      {"textDocument/documentHighlight", at(uri, true, 0), kInvalidParams},
      {"textDocument/prepareRename", at(uri, 0, 1e300), kInvalidParams},
      {"textDocument/references",
       {{"textDocument", doc}, {"position", zero}, {"context", {{"includeDeclaration", "sí"}}}},
       kInvalidParams},
      {"textDocument/rename",
       {{"textDocument", doc}, {"position", zero}, {"newName", 7}},
       kInvalidParams},
      {"textDocument/codeAction",
       {{"textDocument", doc}, {"range", {0, 0}}, {"context", {{"diagnostics", Json::array()}}}},
       kInvalidParams},
      {"textDocument/semanticTokens/range",
       {{"textDocument", doc}, {"range", nullptr}},
       kInvalidParams},
      {"textDocument/documentSymbol", {{"textDocument", Json::object()}}, kInvalidParams},
      {"textDocument/foldingRange", {{"textDocument", {{"uri", {uri}}}}}, kInvalidParams},
      {"workspace/symbol", {{"query", 7}}, kInvalidParams},
      // What the server can do without.
      {"textDocument/completion",
       {{"textDocument", doc}, {"position", zero}, {"context", "x"}},
       kAnswered},
      {"textDocument/signatureHelp",
       {{"textDocument", doc}, {"position", zero}, {"context", 7}},
       kAnswered},
      {"textDocument/codeAction",
       {{"textDocument", doc}, {"range", range}, {"context", {{"diagnostics", "x"}}}},
       kAnswered},
      {"textDocument/inlayHint",
       {{"textDocument", doc},
        {"range", {{"start", {{"line", 5}, {"character", 0}}}, {"end", zero}}}},
       kAnswered},
  };
  for (const Case& c : cases) {
    const Json answer = client.call(c.method, c.params);
    ASSERT_TRUE(answer.is_object()) << c.method << " " << c.params.dump();
    EXPECT_EQ(error_code(answer), c.code)
        << c.method << " " << c.params.dump() << ": " << answer.dump();
  }
  // A request whose params are no structure at all is no request (JSON-RPC 2.0).
  client.send_raw(
      framed(R"({"jsonrpc":"2.0","id":"s","method":"textDocument/hover","params":"x"})"));
  EXPECT_EQ(error_code(client.response("s")), kInvalidRequest);

  const std::vector<std::pair<const char*, Json>> notifications = {
      {"textDocument/didChange",
       {{"textDocument", {{"uri", uri}, {"version", "2"}}},
        {"contentChanges", Json::array({{{"text", "@b;"}}})}}},
      {"textDocument/didChange",
       {{"textDocument", {{"uri", uri}, {"version", 2}}}, {"contentChanges", {{"text", "@b;"}}}}},
      {"textDocument/didOpen",
       {{"textDocument", {{"uri", uri}, {"languageId", "folixa"}, {"version", 3}, {"text", 7}}}}},
      {"workspace/didChangeWatchedFiles",
       {{"changes", Json::array({{{"uri", 7}, {"type", "x"}}})}}},
      {"workspace/didChangeWorkspaceFolders", {{"event", {{"added", "x"}, {"removed", {7}}}}}},
  };
  for (const auto& [method, params] : notifications) client.notify(method, params);
  expect_still_answering();
  const std::string errors = client.errors();
  for (const auto& [method, params] : notifications) {
    EXPECT_NE(errors.find(std::string("folixa-lsp: se ignora ") + method + ": "), std::string::npos)
        << method << ": " << errors;
  }
}

// A position past a line, past the text, or between the two UTF-16 units of one character
// lands on the nearest boundary before it, in requests and in edits alike.
TEST_F(HostileInputTest, PositionsOutOfRangeOrInsideASurrogatePairLandOnABoundary) {
  for (const bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "UTF-16");
    LspClient& client =
        start(utf8 ? Json{{"general", {{"positionEncodings", {"utf-8"}}}}} : Json::object());
    const std::string uri = client.uri("p.txt");
    open(uri, kPage);
    const int emoji = utf8 ? 4 : 2;  // its length in the units of the encoding
    struct Case {
      Json line;
      Json character;
      std::string shown;  // in the hover; empty: no hover
    };
    const std::vector<Case> cases = {
        {0, 4294967295U, "**a**"},  // past the line: its end, still inside "@a;"
        {1, 1, ""},                 // inside the emoji: its start
        {1, emoji + 1, "**b**"},
        {1000000, 0, ""},  // past the text: its end
        {2147483647, 2147483647, ""},
    };
    for (const Case& c : cases) {
      const Json hover = client.call("textDocument/hover", at(uri, c.line, c.character));
      ASSERT_TRUE(hover.contains("result")) << c.line << ":" << c.character << " " << hover.dump();
      if (c.shown.empty()) {
        EXPECT_TRUE(hover["result"].is_null())
            << c.line << ":" << c.character << " " << hover.dump();
      } else {
        EXPECT_NE(hover["result"].dump().find(c.shown), std::string::npos)
            << c.line << ":" << c.character << " " << hover.dump();
      }
      for (const char* method : {"textDocument/completion", "textDocument/signatureHelp",
                                 "textDocument/definition", "textDocument/prepareRename"}) {
        EXPECT_TRUE(client.call(method, at(uri, c.line, c.character)).is_object()) << method;
      }
    }
    // An edit inside the emoji goes before it; one past the text goes at its end.
    const auto edit = [&](int version, int line, int character, const std::string& text) {
      const Json place = {{"line", line}, {"character", character}};
      client.notify(
          "textDocument/didChange",
          {{"textDocument", {{"uri", uri}, {"version", version}}},
           {"contentChanges",
            Json::array({{{"range", {{"start", place}, {"end", place}}}, {"text", text}}})}});
    };
    edit(2, 1, 1, "@b;");
    edit(3, 99, 99, "@a;");
    const Json symbols =
        client.call("textDocument/documentSymbol", {{"textDocument", {{"uri", uri}}}})["result"];
    std::vector<std::string> outline;
    for (const Json& symbol : symbols) {
      outline.push_back(symbol["name"].get<std::string>() + "@" +
                        std::to_string(symbol["range"]["start"]["line"].get<int>()) + ":" +
                        std::to_string(symbol["range"]["start"]["character"].get<int>()));
    }
    EXPECT_EQ(outline, (std::vector<std::string>{"a@0:0", "b@1:0",
                                                 "b@1:" + std::to_string(3 + emoji), "a@2:0"}))
        << symbols.dump();
    client.shutdown_and_exit();
    EXPECT_EQ(client.wait_exit(), 0);
  }
}

// Documents under URIs that name no file of the workspace, or no file at all, are taken as
// documents of no file or refused one by one; none costs the server its work on the others.
TEST_F(HostileInputTest, OddUrisAreAnsweredOneByOne) {
  LspClient& client = start();
  const std::string top = client.uri("");
  const std::vector<std::string> uris = {
      "untitled:Untitled-1",
      "file://otra/x.txt",  // another host
      "file:///a%2",        // a cut escape
      "file:///a%zz",       // no hex
      "file:///a%00b.txt",  // NUL
      "http://example.com/p.txt",
      "file:",
      "",
      "p.txt",  // no scheme
      top,      // the workspace folder itself
      "file:///dev/zero",
      top + "/no/existe/p.txt",
      top + "/" + std::string(100000, 'x') + ".txt",
      top + "/%C3%28.txt",  // no valid UTF-8 once decoded
  };
  for (const std::string& uri : uris) {
    open(uri, "@a;\n");
    const Json hover = client.call("textDocument/hover", at(uri, 0, 1));
    EXPECT_TRUE(hover.contains("result") || hover.contains("error"))
        << uri.substr(0, 60) << ": " << hover.dump().substr(0, 200);
    client.notify("textDocument/didClose", {{"textDocument", {{"uri", uri}}}});
  }
  open(client.uri("p.txt"), kPage);
  expect_still_answering();
}

// A page that includes a device, a FIFO, the server's own input or a folder gets a finding
// for each at once, and hover says why: nothing is opened that could block or never end.
TEST_F(HostileInputTest, IncludedDevicesAndFifosAreRefusedAtOnce) {
  ASSERT_EQ(mkfifo((sandbox_.dir() / "tubo").c_str(), 0600), 0);
  std::filesystem::create_directory(sandbox_.dir() / "carpeta");
  const std::vector<std::string> included = {"/dev/zero",  "/dev/null", "/dev/urandom",
                                             "tubo",       "carpeta",   "/proc/self/fd/0",
                                             "/dev/stdin", "/dev/tty"};
  std::string page;
  for (const std::string& name : included) page += "@fichero{" + name + "}\n";
  LspClient& client = start();
  const std::string uri = client.uri("p.txt");
  open(uri, page);
  const Json published = client.diagnostics(
      uri, [](const Json&) { return true; }, 5s);
  ASSERT_TRUE(published.is_object()) << "no findings within 5 s";
  const Json& found = published["params"]["diagnostics"];
  ASSERT_EQ(found.size(), included.size()) << found.dump();
  for (std::size_t line = 0; line < included.size(); ++line) {
    EXPECT_EQ(found[line]["code"], "include") << included[line];
    EXPECT_EQ(found[line]["range"]["start"]["line"], line) << included[line];
    const Json hover = client.call("textDocument/hover", at(uri, static_cast<int>(line), 2), 5s);
    ASSERT_TRUE(hover.contains("result")) << included[line] << ": no answer within 5 s";
    EXPECT_NE(hover["result"].dump().find("no se puede incluir"), std::string::npos)
        << hover.dump();
  }
  client.notify("textDocument/didClose", {{"textDocument", {{"uri", uri}}}});
  open(uri, kPage);
  expect_still_answering();
}

// Five thousand open documents are each checked and answered for, and closed again; a
// document of 60 MB, near the longest message the server reads, is checked to its last line.
TEST_F(HostileInputTest, FiveThousandDocumentsAndOneOf60MB) {
  constexpr int kDocuments = 5000;
  LspClient& client = start();
  const auto name = [](int k) { return "paginas/p" + std::to_string(k) + ".txt"; };
  for (int k = 0; k < kDocuments; ++k)
    open(client.uri(name(k)), "@a;\n@c" + std::to_string(k) + ";\n");
  for (int k = 0; k < kDocuments; ++k) {
    const Json published = client.diagnostics(
        client.uri(name(k)), [](const Json&) { return true; }, 60s);
    ASSERT_TRUE(published.is_object()) << name(k);
    ASSERT_EQ(published["params"]["diagnostics"].size(), 1U) << name(k);
  }
  const Json last = client.call("textDocument/hover", at(client.uri(name(kDocuments - 1)), 0, 1));
  EXPECT_NE(last.dump().find("**a**"), std::string::npos) << last.dump();
  for (int k = 0; k < kDocuments; ++k) {
    client.notify("textDocument/didClose", {{"textDocument", {{"uri", client.uri(name(k))}}}});
  }
  EXPECT_EQ(error_code(client.call("textDocument/hover", at(client.uri(name(0)), 0, 1))),
            kInvalidParams);

  std::string big;
  const std::string line = "<p>Un párrafo de texto sin nada que expandir, como casi todos.</p>\n";
  big.reserve(std::size_t{60} << 20);
  while (big.size() + line.size() < (std::size_t{60} << 20) - 16) big += line;
  big += "@nada;\n";
  const auto last_line = static_cast<std::size_t>(std::count(big.begin(), big.end(), '\n')) - 1;
  const std::string uri = client.uri("grande.txt");
  open(uri, big);
  const Json published = client.diagnostics(
      uri, [](const Json&) { return true; }, 120s);
  ASSERT_TRUE(published.is_object()) << "no findings for the 60 MB page";
  const Json& found = published["params"]["diagnostics"];
  ASSERT_EQ(found.size(), 1U) << found.dump().substr(0, 500);
  EXPECT_EQ(found[0]["range"]["start"]["line"], last_line);
  const Json hover =
      client.call("textDocument/hover", at(uri, static_cast<int>(last_line), 2), 60s);
  EXPECT_NE(hover.dump().find("'nada' no es ninguna macro"), std::string::npos)
      << hover.dump().substr(0, 300);
  open(client.uri("p.txt"), kPage);
  expect_still_answering();
}

}  // namespace
}  // namespace folixa::test_support

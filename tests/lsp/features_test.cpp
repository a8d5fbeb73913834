// Every feature of the server from a scripted client over pipes, on a small site: findings,
// versions and a change during a long check, definition, hover, completion with and without
// snippets, signature help, inlay hints, highlights, links, references, rename, symbols and
// a page's outline, folding, semantic tokens, quick fixes, the macro file's changes, the
// settings, and positions in either encoding.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "lsp/lsp_client.h"

namespace folixa::test_support {
namespace {

// The LSP code for a well-formed request that could not be carried out. A refused rename has to
// answer with it, so that the editor shows the reason rather than treating the reply as a protocol
// fault.
constexpr int kRequestFailed = -32803;
// 2025-12-23 00:00:00 UTC, for the date that hover shows.
const std::string kEpoch = "SOURCE_DATE_EPOCH=1766448000";

const std::string kMacros =
    "#vorne file#\r\n"
    "@macro enlace\r\n"  // 1
    "@pars 2\r\n"        // 2
    "<a href=\"@par1;\">@par2;</a>\r\n"
    "@end macro\r\n"
    "@macro pie\r\n"  // 5
    "Fin, @fecha;\r\n"
    "@end macro\r\n"
    "@macro doble\r\n"  // 8
    "A\r\n"
    "@end macro\r\n"
    "@macro doble\r\n"  // 11
    "B\r\n"
    "@end macro\r\n"
    "@macro usa\r\n"  // 14
    "[@enlace{x,y}|@par1;]\r\n"
    "@end macro\r\n"
    "@macro cabecera\r\n"  // 17
    "<h1>@par1;</h1>\r\n"
    "@end macro\r\n";

// Line 0: "Núm " then @enlace at UTF-16 column 4 (UTF-8 byte 5).
const std::string kPage =
    "Núm @enlace{a.html,Inicio} y @pie;\n"
    "@fichero{parte.html}\n"
    "@doble;\n"
    "@cabeza;\n";

// Each test gets a folder of its own with the same small site. start() launches a server on it,
// open() hands over a document, and findings() and result() wait for what comes back. Several
// tests build client_ themselves, when they need other capabilities or another environment.
// client_ is declared after sandbox_, so it is destroyed first.
class FeaturesTest : public ::testing::Test {
 protected:
  // q.txt and latin1.txt are not opened by any test: they are there to be found on disk by
  // references and rename. latin1.txt holds the byte FA, which is not valid UTF-8, so columns
  // after it show how such a byte is counted.
  void SetUp() override {
    sandbox_.write("macros.txt", kMacros);
    sandbox_.write("paginas/p.txt", kPage);
    sandbox_.write("paginas/q.txt", "@enlace{b,c}\r\n");
    sandbox_.write("paginas/latin1.txt", "N\xFAm @enlace{d,e}\n");
    sandbox_.write("parte.html", "<p>parte</p>\r\n");
  }
  // A client with snippets and notes, initialized, with the page open.
  LspClient& start(const Json& general = Json::object(), const Json& options = nullptr) {
    // The assignment destroys the client of an earlier start(). A reference that call returned is
    // dead from here on, so a test that starts twice has to finish with the first client
    // beforehand.
    client_ = std::make_unique<LspClient>(FOLIXA_LSP_BIN, sandbox_.dir(),
                                          std::vector<std::string>{kEpoch});
    // These capabilities decide what the tests can expect: notes come as relatedInformation,
    // findings() tells publications apart by the version, and completion may write snippets. A
    // test of a client without them calls initialize() itself.
    Json capabilities = {
        {"textDocument",
         {{"publishDiagnostics", {{"relatedInformation", true}, {"versionSupport", true}}},
          {"completion", {{"completionItem", {{"snippetSupport", true}}}}}}}};
    // With no "general" given, the client names no position encoding, and LSP then counts columns
    // in UTF-16 units. Sending an empty object would be a different request.
    if (!general.empty()) capabilities["general"] = general;
    client_->initialize(capabilities, options);
    return *client_;
  }
  // The text is what the editor holds, and it need not be what the file on disk holds. Several
  // tests depend on that difference. The document must not be open already, since LSP allows one
  // didOpen until the didClose.
  void open(const std::string& name, const std::string& text, int version = 1) {
    client_->notify("textDocument/didOpen", {{"textDocument",
                                              {{"uri", client_->uri(name)},
                                               {"languageId", "folixa"},
                                               {"version", version},
                                               {"text", text}}}});
  }
  // Publications of other versions are passed over, and one without a version counts as -1 and
  // matches none. A page can be published again under the same version when its macro file
  // changes, so tests that wait for such a change call diagnostics() with a condition on the
  // contents instead. When nothing comes, the failure is recorded and an empty array lets the test
  // go on.
  Json findings(const std::string& name, int version = 1) {
    const Json params = client_->diagnostics(client_->uri(name), [&](const Json& published) {
      return published.value("version", -1) == version;
    });
    EXPECT_TRUE(params.is_object()) << "no findings for " << name << " version " << version;
    return params.is_object() ? params["params"]["diagnostics"] : Json::array();
  }
  // A null result passes, since the key is there: hover on plain text answers so. An error reply
  // records a failure and gives null. Tests that expect an error, or need a time limit of their
  // own, use call() directly.
  Json result(const std::string& method, const Json& params) {
    const Json answer = client_->call(method, params);
    EXPECT_TRUE(answer.contains("result")) << method << ": " << answer.dump();
    return answer.value("result", Json());
  }

  Sandbox sandbox_;
  std::unique_ptr<LspClient> client_;
};

TEST_F(FeaturesTest, FindingsAreFolixaChecksWithCodesAndNotes) {
  LspClient& client = start();
  open("paginas/p.txt", kPage);
  const Json found = findings("paginas/p.txt");
  // One finding means that the other names resolve, and that a macro defined twice, such as
  // "doble", is no finding in itself.
  ASSERT_EQ(found.size(), 1U) << found.dump();
  EXPECT_EQ(found[0]["code"], "unknown-name");
  EXPECT_EQ(found[0]["source"], "folixa");
  EXPECT_EQ(found[0]["severity"], 2);
  EXPECT_EQ(found[0]["range"]["start"], (Json{{"line", 3}, {"character", 0}}));
  // The range takes in the "@" and the ";": "@cabeza;" is 8 characters, columns 0 to 8 with the
  // end excluded.
  EXPECT_EQ(found[0]["range"]["end"], (Json{{"line", 3}, {"character", 8}}));
  EXPECT_NE(found[0]["message"].get<std::string>().find("cabecera"), std::string::npos);

  struct Case {
    const char* what;
    std::string text;
    std::string code;
    int severity;
    int line;
    int character;
    bool notes;
  };
  // Severity 1 is an error and 2 a warning in LSP. In the first row "escribe a " takes columns 0
  // to 9 and "ana" 10 to 12, so the "@" that starts the malformed invocation is at 13.
  // "@enlace{a}" gives one value where "@pars 2" asks for two.
  const std::vector<Case> cases = {
      {"an e-mail address", "escribe a ana@b.com\n", "malformed", 1, 0, 13, false},
      {"a wrong count, with the declaration", "@enlace{a}\n", "count", 1, 0, 0, true},
      {"a body's problem, at the invocation that leads there", "x @usa;\n", "reference", 2, 0, 2,
       true},
      {"a file that cannot be included", "@fichero{no.html}\n", "include", 1, 0, 0, false},
  };
  int version = 1;
  for (const Case& c : cases) {
    // The version goes up before each change, so the first case is version 2, after the didOpen's
    // 1. Without a new number, findings() could take the previous text's publication for this one.
    ++version;
    client.notify("textDocument/didChange",
                  {{"textDocument", {{"uri", client.uri("paginas/p.txt")}, {"version", version}}},
                   {"contentChanges", Json::array({{{"text", c.text}}})}});
    const Json diagnostics = findings("paginas/p.txt", version);
    // The finding is looked for by its code and not by its place in the list, so a text may bring
    // other findings without breaking the row.
    const auto found_code = std::find_if(diagnostics.begin(), diagnostics.end(),
                                         [&](const Json& d) { return d["code"] == c.code; });
    ASSERT_NE(found_code, diagnostics.end()) << c.what << ": " << diagnostics.dump();
    EXPECT_EQ((*found_code)["severity"], c.severity) << c.what;
    EXPECT_EQ((*found_code)["range"]["start"], (Json{{"line", c.line}, {"character", c.character}}))
        << c.what;
    // Compared both ways: a note missing where a declaration is to blame fails, and so does one
    // where there is nothing to point at.
    EXPECT_EQ(found_code->contains("relatedInformation"), c.notes)
        << c.what << ": " << found_code->dump();
  }
  // The macro file, opened, shows what folixa-check shows of it alone: nothing here, since
  // "usa" declares no count and may well be given the value it refers to.
  open("macros.txt", kMacros);
  EXPECT_EQ(findings("macros.txt"), Json::array());
  client.shutdown_and_exit();
  EXPECT_EQ(client.wait_exit(), 0);
}

TEST_F(FeaturesTest, ABodysProblemShowsInTheMacroFileAndOnEveryPageThatReachesIt) {
  LspClient& client = start();
  open("macros.txt", kMacros);
  EXPECT_EQ(findings("macros.txt"), Json::array());
  // "usa" refers to a value its invocations on this page do not give.
  open("paginas/p.txt", "x @usa;\n");
  const Json on_page = findings("paginas/p.txt");
  ASSERT_EQ(on_page.size(), 1U) << on_page.dump();
  EXPECT_EQ(on_page[0]["range"]["start"], (Json{{"line", 0}, {"character", 2}}));
  // The finding sits on the invocation, the place the page's writer can change, and its note leads
  // to the body in the macro file where the reference stands.
  EXPECT_EQ(on_page[0]["relatedInformation"][0]["location"]["uri"], client.uri("macros.txt"));
  // The macro file was published empty before the page was opened, and its version has not
  // changed. The condition waits for the later publication that carries the finding.
  const Json in_macros = client.diagnostics(
      client.uri("macros.txt"), [](const Json& p) { return !p["diagnostics"].empty(); });
  ASSERT_TRUE(in_macros.is_object());
  const Json& reached = in_macros["params"]["diagnostics"][0];
  EXPECT_EQ(reached["code"], "reference");
  // In "[@enlace{x,y}|@par1;]" the "|" is at column 13, so the reference starts at 14. Here the
  // place is the body's own, while the page's finding showed the invocation.
  EXPECT_EQ(reached["range"]["start"], (Json{{"line", 15}, {"character", 14}}));
  // The page closed, the macro file no longer shows it.
  client.notify("textDocument/didClose",
                {{"textDocument", {{"uri", client.uri("paginas/p.txt")}}}});
  // An empty publication has to arrive: an editor keeps the last diagnostics it was sent, so
  // silence would leave the old finding on screen.
  EXPECT_TRUE(client
                  .diagnostics(client.uri("macros.txt"),
                               [](const Json& p) { return p["diagnostics"].empty(); })
                  .is_object());
}

TEST_F(FeaturesTest, IncrementalChangesInEitherEncodingAndNoOlderResultOverANewer) {
  for (const bool utf8 : {false, true}) {
    // Each round starts a server of its own, since the encoding is settled once, during
    // initialize. The first round offers none and so is counted in UTF-16.
    LspClient& client = start(utf8 ? Json{{"positionEncodings", {"utf-8"}}} : Json::object());
    open("paginas/p.txt", kPage);
    ASSERT_EQ(findings("paginas/p.txt").size(), 1U);
    // "@enlace" becomes "@enlaces" on line 0, after "Núm ": 4 UTF-16 units, 5 bytes in.
    const int after_name = utf8 ? 12 : 11;
    client.notify(
        "textDocument/didChange",
        {{"textDocument", {{"uri", client.uri("paginas/p.txt")}, {"version", 2}}},
         {"contentChanges", Json::array({{{"range",
                                           {{"start", {{"line", 0}, {"character", after_name}}},
                                            {"end", {{"line", 0}, {"character", after_name}}}}},
                                          {"text", "s"}}})}});
    const Json found = findings("paginas/p.txt", 2);
    // The two findings are "enlaces", now unknown, and the "cabeza" that was there from the start.
    ASSERT_EQ(found.size(), 2U) << found.dump();
    // The column is given back in the encoding agreed on: byte 5 or UTF-16 unit 4 for the same
    // "@".
    EXPECT_EQ(found[0]["range"]["start"]["character"], utf8 ? 5 : 4) << found.dump();
    EXPECT_NE(found[0]["message"].get<std::string>().find("enlaces"), std::string::npos);
    client.shutdown_and_exit();
    EXPECT_EQ(client.wait_exit(), 0);
  }
}

TEST_F(FeaturesTest, AnswersWhileALongCheckRunsAndPublishesOnlyTheNewestVersion) {
  std::string big;
  // 12 MiB of invocations make the check last long enough for a request to overtake it. A smaller
  // text could be checked before the hover is read, and the test would then say nothing about
  // answering in the meantime.
  while (big.size() < (std::size_t{12} << 20))
    big += "<li>@enlace{a.html,Inicio} @pie; @doble;</li>\n";
  LspClient& client = start();
  open("paginas/p.txt", big);
  // Asked while the check of version 1 runs: answered first.
  const Json hover_id = client.request("textDocument/hover", at(client.uri("paginas/p.txt"), 0, 6));
  client.notify("textDocument/didChange",
                {{"textDocument", {{"uri", client.uri("paginas/p.txt")}, {"version", 2}}},
                 {"contentChanges", Json::array({{{"text", big + "@cabeza;\n"}}})}});
  std::vector<int> versions;
  bool hover_first = false;
  for (;;) {
    // Publications and the hover's reply are taken from one stream in the order they arrive, which
    // is what the test measures. Waiting for one kind alone would lose that order.
    const Json message = client.wait_for(
        [&](const Json& m) {
          return m.value("method", "") == "textDocument/publishDiagnostics" ||
                 m.value("id", Json()) == hover_id;
        },
        60s);
    ASSERT_TRUE(message.is_object());
    if (!message.contains("method")) {
      // A reply has no "method", which tells it from a publication. It came first if no version
      // has been published yet. Should it come after version 2, the loop has already ended and
      // hover_first stays false, which fails the test.
      hover_first = versions.empty();
      EXPECT_NE(message["result"]["contents"]["value"].get<std::string>().find("Inicio</a>"),
                std::string::npos);
      continue;
    }
    versions.push_back(message["params"]["version"].get<int>());
    if (versions.back() == 2) {
      // The added "@cabeza;" is the one unknown name in the new text, so a single finding shows
      // that version 2 was checked with its own text.
      EXPECT_EQ(message["params"]["diagnostics"].size(), 1U);
      break;
    }
  }
  EXPECT_TRUE(hover_first);
  // Version 1 may be published before version 2, never after it.
  EXPECT_TRUE(std::is_sorted(versions.begin(), versions.end()));
  // A check of version 1 that was still running could finish after version 2 was published, so the
  // test listens a little longer for its result.
  for (const Json& late : client.received(300ms)) {
    EXPECT_FALSE(late.value("method", "") == "textDocument/publishDiagnostics" &&
                 late["params"]["version"] == 1)
        << "version 1 after version 2";
  }
  client.shutdown_and_exit();
  EXPECT_EQ(client.wait_exit(30s), 0);
}

TEST_F(FeaturesTest, DefinitionFindsEveryDefinitionFilesAndParsLines) {
  LspClient& client = start();
  open("paginas/p.txt", kPage);
  open("macros.txt", kMacros);
  struct Case {
    const char* what;
    std::string document;
    int line;
    int character;
    std::vector<std::pair<std::string, int>> places;  // file name, line
  };
  const std::vector<Case> cases = {
      {"a macro", "paginas/p.txt", 0, 7, {{"macros.txt", 1}}},
      {"two definitions: both", "paginas/p.txt", 2, 2, {{"macros.txt", 8}, {"macros.txt", 11}}},
      {"the file @fichero includes", "paginas/p.txt", 1, 3, {{"parte.html", 0}}},
      {"a reference: the @pars line", "macros.txt", 3, 12, {{"macros.txt", 2}}},
      {"a reference without @pars: the @macro line", "macros.txt", 15, 16, {{"macros.txt", 14}}},
      {"a name nothing resolves", "paginas/p.txt", 3, 2, {}},
  };
  for (const Case& c : cases) {
    const Json found =
        result("textDocument/definition", at(client.uri(c.document), c.line, c.character));
    std::vector<std::pair<std::string, int>> places;
    // A null answer counts as no places, which is what the row for an unresolved name expects.
    for (const Json& place : found.is_array() ? found : Json::array()) {
      places.emplace_back(
          place["uri"].get<std::string>().substr(place["uri"].get<std::string>().rfind('/') + 1),
          place["range"]["start"]["line"].get<int>());
    }
    EXPECT_EQ(places, c.places) << c.what << ": " << found.dump();
  }
}

TEST_F(FeaturesTest, HoverShowsWhatFolixaWrites) {
  LspClient& client = start();
  open("paginas/p.txt", kPage);
  open("macros.txt", kMacros);
  struct Case {
    const char* what;
    std::string document;
    int line;
    int character;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {"a macro: count, place, body, expansion",
       "paginas/p.txt",
       0,
       6,
       {"declara 2 valores", "macros.txt:2", "<a href=\"@par1;\">@par2;</a>", "escribe 27 bytes",
        "<a href=\"a.html\">Inicio</a>"}},
      {"the date, from SOURCE_DATE_EPOCH",
       "paginas/p.txt",
       0,
       30,
       {"Fin, 23 de Diciembre de 2025"}},
      {"an included file", "paginas/p.txt", 1, 2, {"parte.html", "14 bytes", "<p>parte</p>"}},
      {"a name nothing resolves", "paginas/p.txt", 3, 3, {"'cabeza' no es ninguna macro"}},
      {"a reference in a body", "macros.txt", 3, 12, {"el valor 1"}},
      {"two definitions: both", "paginas/p.txt", 2, 2, {"macros.txt:9", "macros.txt:12", "AB"}},
  };
  for (const Case& c : cases) {
    const Json hover =
        result("textDocument/hover", at(client.uri(c.document), c.line, c.character));
    ASSERT_TRUE(hover.is_object()) << c.what;
    const std::string text = hover["contents"]["value"];
    // The hover's text is searched for fragments, so its layout can change as long as the facts
    // stay. Every fragment of a row has to be there.
    for (const std::string& part : c.shown) {
      EXPECT_NE(text.find(part), std::string::npos) << c.what << ": no " << part << " in " << text;
    }
  }
  // Column 2 is the "m" of "Núm", plain text, where the answer is null and not an empty hover.
  EXPECT_TRUE(result("textDocument/hover", at(client.uri("paginas/p.txt"), 0, 2)).is_null());
}

TEST_F(FeaturesTest, CompletionOffersMacrosDirectivesReferencesAndFiles) {
  LspClient& client = start();
  open("paginas/p.txt", "@en\n@fichero{par\n");
  open("macros.txt", kMacros + "@macro nueva\r\n@pars 2\r\nx @\r\n@end macro\r\n");
  // Gives the labels together with the whole list, so that a test can compare the names first and
  // then look into the items themselves.
  const auto labels = [&](const std::string& name, int line, int character) {
    const Json list = result("textDocument/completion", at(client.uri(name), line, character));
    std::vector<std::string> found;
    for (const Json& item : list["items"]) found.push_back(item["label"]);
    return std::pair{found, list};
  };
  const auto [macros, list] = labels("paginas/p.txt", 0, 3);
  EXPECT_EQ(macros, std::vector<std::string>{"enlace"});
  // One tab stop for each of the two values that "@pars 2" declares. The "@" is not in the new
  // text, since the edit starts after the one already typed.
  EXPECT_EQ(list["items"][0]["textEdit"]["newText"], "enlace{$1,$2}");
  // Format 2 tells the editor to read "$1" and "$2" as tab stops; under format 1 it would write
  // them into the page as they are.
  EXPECT_EQ(list["items"][0]["insertTextFormat"], 2);
  EXPECT_EQ(list["items"][0]["documentation"], "<a href=\"@par1;\">@par2;</a>");
  // Sorted and filtered by the name, not by the text the edit writes.
  EXPECT_EQ(list["items"][0]["sortText"], "enlace");
  EXPECT_EQ(list["items"][0]["filterText"], "enlace");
  // With nothing typed after the "@", all the names are offered, macros and directives alike.
  // "doble" has two definitions and still has to come once.
  const std::vector<std::string> all = labels("paginas/p.txt", 0, 1).first;
  for (const char* name : {"enlace", "pie", "doble", "usa", "cabecera", "fecha", "fichero"}) {
    EXPECT_EQ(std::count(all.begin(), all.end(), name), 1) << name;
  }
  // Column 12 is the end of "@fichero{par", so the text to complete is "par". parte.html is in the
  // workspace folder and not beside the page in paginas.
  EXPECT_EQ(labels("paginas/p.txt", 1, 12).first, std::vector<std::string>{"parte.html"});
  const std::vector<std::string> in_body = labels("macros.txt", 21, 3).first;
  EXPECT_NE(std::find(in_body.begin(), in_body.end(), "par2"), in_body.end());
  EXPECT_EQ(std::find(in_body.begin(), in_body.end(), "par3"), in_body.end());
}

TEST_F(FeaturesTest, CompletionWithoutSnippetsLeavesTheCursorInsideTheList) {
  // Neovim 0.7, eglot and lsp-mode without a snippet package: a plain text, after which the
  // cursor stands where the text ends.
  client_ = std::make_unique<LspClient>(FOLIXA_LSP_BIN, sandbox_.dir());
  client_->initialize();
  open("paginas/p.txt", "@en @fic @pi\n");
  struct Case {
    int character;
    std::string inserted;
  };
  // The columns are the ends of "@en", "@fic" and "@pi" on the same line. A name that takes values
  // ends in an open "{", where the writer goes on typing, while "pie" takes none and is closed
  // with its ";". Format 1 is plain text.
  for (const Case& c : std::vector<Case>{{3, "enlace{"}, {8, "fichero{"}, {12, "pie;"}}) {
    const Json list =
        result("textDocument/completion", at(client_->uri("paginas/p.txt"), 0, c.character));
    ASSERT_FALSE(list["items"].empty()) << c.inserted;
    EXPECT_EQ(list["items"][0]["textEdit"]["newText"], c.inserted);
    EXPECT_EQ(list["items"][0]["insertTextFormat"], 1) << c.inserted;
  }
}

TEST_F(FeaturesTest, ReferencesAndRenameCoverTheWorkspace) {
  LspClient& client = start();
  open("paginas/p.txt", kPage);
  Json params = at(client.uri("paginas/p.txt"), 0, 7);
  params["context"] = {{"includeDeclaration", true}};
  std::vector<std::string> where;
  for (const Json& place : result("textDocument/references", params)) {
    where.push_back(
        place["uri"].get<std::string>().substr(place["uri"].get<std::string>().rfind('/') + 1) +
        ":" + std::to_string(place["range"]["start"]["line"].get<int>()) + ":" +
        std::to_string(place["range"]["start"]["character"].get<int>()));
  }
  // The test does not hold the server to an order among files. The sort is by text, which puts
  // "15:2" before "1:7", since "5" comes before ":".
  std::sort(where.begin(), where.end());
  // latin1.txt: "N\xFAm " is four characters, in UTF-16 as in the editor.
  EXPECT_EQ(where, (std::vector<std::string>{"latin1.txt:0:5", "macros.txt:15:2", "macros.txt:1:7",
                                             "p.txt:0:5", "q.txt:0:1"}));

  const Json prepared = result("textDocument/prepareRename", at(client.uri("paginas/p.txt"), 0, 7));
  EXPECT_EQ(prepared["placeholder"], "enlace");
  Json rename = at(client.uri("paginas/p.txt"), 0, 7);
  rename["newName"] = "vinculo";
  const Json edit = result("textDocument/rename", rename);
  // The same five places as the references, spread over four files. Two of them are in macros.txt;
  // leaving either out would part the definition from an invocation of it.
  EXPECT_EQ(edit["changes"].size(), 4U) << edit.dump();
  EXPECT_EQ(edit["changes"][client.uri("macros.txt")].size(), 2U);

  struct Refused {
    std::string name;
    std::string why;
  };
  // Each name is refused with a reason of its own, of which a fragment is looked for. The name
  // with a NUL is built with its length, as a C string would end at the NUL. The literal with
  // Ctrl-Z is split in two because "b" is a hexadecimal digit and would be read as part of the
  // escape.
  const std::vector<Refused> refused = {
      {"", "vacío"},
      {"con blanco", "blanco"},
      {"a.b", "'.'"},
      {"a:b", "':'"},
      {"a;b", "';'"},
      {"a{b", "'{'"},
      {"@ab", "empieza por '@'"},
      {std::string(100, 'n'), "100 bytes"},
      {"fecha", "directiva"},
      {"fichero", "directiva"},
      {"par2", "referencia"},
      {"a\nb", "salto de línea"},
      {"a\rb", "retorno de carro"},
      {std::string("a\0b", 3), "NUL"},
      {"a\x1A"
       "b",
       "Ctrl-Z"},
  };
  // The same request is sent again with another name, at a place where the rename has just
  // succeeded. A refusal can therefore come from nothing but the new name.
  for (const Refused& r : refused) {
    rename["newName"] = r.name;
    const Json answer = client.call("textDocument/rename", rename);
    ASSERT_TRUE(answer.contains("error")) << r.name;
    EXPECT_EQ(answer["error"]["code"], kRequestFailed);
    EXPECT_NE(answer["error"]["message"].get<std::string>().find(r.why), std::string::npos)
        << r.name << ": " << answer.dump();
  }
  // Only macros are renamed.
  EXPECT_TRUE(client.call("textDocument/prepareRename", at(client.uri("paginas/p.txt"), 3, 2))
                  .contains("error"));
}

TEST_F(FeaturesTest, SymbolsFoldingAndTokens) {
  LspClient& client = start();
  open("paginas/p.txt", kPage);
  open("macros.txt", kMacros);
  const Json document = {{"textDocument", {{"uri", client.uri("macros.txt")}}}};
  const Json symbols = result("textDocument/documentSymbol", document);
  // Six definitions, the two of "doble" counted apart, as they are for folding and for the
  // workspace's symbols below.
  ASSERT_EQ(symbols.size(), 6U);
  EXPECT_EQ(symbols[0]["name"], "enlace");
  EXPECT_EQ(symbols[0]["detail"], "macro: 2 valores");
  EXPECT_EQ(symbols[0]["range"]["start"]["line"], 1);
  EXPECT_EQ(symbols[0]["range"]["end"]["line"], 4);
  EXPECT_EQ(result("textDocument/foldingRange", document).size(), 6U);
  EXPECT_EQ(result("workspace/symbol", {{"query", "dob"}}).size(), 2U);

  // The page's tokens: types by the server's legend.
  const Json legend = client.call("textDocument/semanticTokens/full",
                                  {{"textDocument", {{"uri", client.uri("paginas/p.txt")}}}});
  const Json data = legend["result"]["data"];
  std::vector<std::vector<int>> tokens;  // line, start, length, type
  int line = 0;
  int start = 0;
  // LSP sends five numbers for each token: lines since the previous token, columns, length, type
  // and modifiers. The condition k + 4 < size() stops before an incomplete group.
  for (std::size_t k = 0; k + 4 < data.size(); k += 5) {
    line += data[k].get<int>();
    // The column is relative to the previous token on the same line, and counts from 0 on a new
    // one. "@enlace" at 4 followed by a step of 25 gives "@pie" at 29; the next token, one line
    // down, starts over.
    start = data[k].get<int>() > 0 ? data[k + 1].get<int>() : start + data[k + 1].get<int>();
    tokens.push_back({line, start, data[k + 2].get<int>(), data[k + 3].get<int>()});
  }
  // The length takes in the "@" and leaves out the list or the ";": "@enlace" is 7 and "@pie" 4.
  // "@fichero" has type 1, as a directive, and "@cabeza", which nothing resolves, has type 5 where
  // known macros have 0.
  const std::vector<std::vector<int>> expected = {
      {0, 4, 7, 0}, {0, 29, 4, 0}, {1, 0, 8, 1}, {2, 0, 6, 0}, {3, 0, 7, 5}};
  EXPECT_EQ(tokens, expected);
  const Json ranged = result(
      "textDocument/semanticTokens/range",
      {{"textDocument", {{"uri", client.uri("paginas/p.txt")}}},
       {"range",
        {{"start", {{"line", 2}, {"character", 0}}}, {"end", {{"line", 3}, {"character", 0}}}}}});
  EXPECT_EQ(ranged["data"].size(), 5U);
}

TEST_F(FeaturesTest, QuickFixesForFindings) {
  LspClient& client = start();
  // The first macro's name has blanks around it, and the last macro has no end line. Each of these
  // has a fix that the test looks for.
  const std::string macros =
      "#vorne file#\n@macro  firma \nAna\n@end mcro\n@end macro\n@macro cabecera\nx\n";
  open("paginas/p.txt", "@cabeza;\nana@b.com\n");
  open("macros.txt", macros);
  // Asks for the actions of one diagnostic at a time, as an editor does at the cursor, and writes
  // each as its title and the first text it would insert. An action has to carry an edit of this
  // same document, as the lookup has no default. The sort makes the result independent of the
  // order of the findings.
  const auto fixes = [&](const std::string& name, const Json& diagnostics) {
    std::vector<std::string> titles;
    for (const Json& diagnostic : diagnostics) {
      const Json actions = result("textDocument/codeAction",
                                  {{"textDocument", {{"uri", client.uri(name)}}},
                                   {"range", diagnostic["range"]},
                                   {"context", {{"diagnostics", Json::array({diagnostic})}}}});
      for (const Json& action : actions) {
        titles.push_back(
            action["title"].get<std::string>() + " -> " +
            action["edit"]["changes"][client.uri(name)][0]["newText"].get<std::string>());
      }
    }
    std::sort(titles.begin(), titles.end());
    return titles;
  };
  const std::vector<std::string> in_macros = fixes("macros.txt", findings("macros.txt"));
  // The fix is looked for among the others and not compared with the whole list, since this file
  // may offer more fixes than the two named here.
  EXPECT_NE(std::find(in_macros.begin(), in_macros.end(),
                      "Quitar los blancos del nombre: 'firma' -> firma"),
            in_macros.end())
      << ::testing::PrintToString(in_macros);
  EXPECT_NE(
      std::find(in_macros.begin(), in_macros.end(), "Añadir @end macro al final -> @end macro\n"),
      in_macros.end())
      << ::testing::PrintToString(in_macros);
  // The macro file now ends: the page's findings come from it as it stands in the editor.
  client.notify("textDocument/didChange",
                {{"textDocument", {{"uri", client.uri("macros.txt")}, {"version", 2}}},
                 {"contentChanges", Json::array({{{"text", macros + "@end macro\n"}}})}});
  const Json on_page = findings("paginas/p.txt");
  (void)on_page;
  // The page's own version has not changed, so the number of findings is what tells the
  // publication wanted: the unknown "cabeza" and the "@" of the address.
  const Json page_findings = client.diagnostics(
      client.uri("paginas/p.txt"), [](const Json& p) { return p["diagnostics"].size() == 2; });
  ASSERT_TRUE(page_findings.is_object());
  const std::vector<std::string> on_the_page =
      fixes("paginas/p.txt", page_findings["params"]["diagnostics"]);
  // The second fix writes a single "@": put beside the one already there, it makes the "@@" that
  // stands for a literal one.
  EXPECT_EQ(on_the_page, (std::vector<std::string>{"Cambiar por 'cabecera' -> cabecera",
                                                   "Escribir @@: una @ literal -> @"}));
}

TEST_F(FeaturesTest, SignatureHelpTellsTheValueTypedAndWhatTheBodyDoesWithIt) {
  LspClient& client = start();
  open("macros.txt", kMacros);
  // Line 2 ends in a list being typed, unclosed: no "}" follows.
  open("paginas/p.txt",
       "N\u00fam @enlace{a.html,\"x,y\"} y @pie;\n"
       "@usa{a} @doble{b} @cabeza{c}\n"
       "@enlace{a,@cabecera{T");
  struct Case {
    const char* what;
    std::string document;
    int line;
    int character;
    std::vector<std::string> labels;  // one a definition; none: no signature help
    int active = 0;
  };
  const std::vector<Case> cases = {
      {"the first value", "paginas/p.txt", 0, 12, {"@enlace{par1,par2}"}, 0},
      {"after the comma", "paginas/p.txt", 0, 19, {"@enlace{par1,par2}"}, 1},
      {"a comma inside quotes ends no value", "paginas/p.txt", 0, 22, {"@enlace{par1,par2}"}, 1},
      {"just before the '}'", "paginas/p.txt", 0, 24, {"@enlace{par1,par2}"}, 1},
      {"after the '}': no list", "paginas/p.txt", 0, 25, {}},
      {"an invocation without a list", "paginas/p.txt", 0, 30, {}},
      {"any count: the values its body refers to", "paginas/p.txt", 1, 5, {"@usa{par1}"}, 0},
      {"two definitions, both expanded",
       "paginas/p.txt",
       1,
       15,
       {"@doble{\u2026}", "@doble{\u2026}"}},
      {"a name nothing resolves", "paginas/p.txt", 1, 26, {}},
      {"a list being typed: the one opened last", "paginas/p.txt", 2, 21, {"@cabecera{par1}"}, 0},
      {"in a body of the macro file", "macros.txt", 15, 11, {"@enlace{par1,par2}"}, 1},
  };
  for (const Case& c : cases) {
    const Json help =
        result("textDocument/signatureHelp", at(client.uri(c.document), c.line, c.character));
    std::vector<std::string> labels;
    // Where there is no list the answer is null, which counts as no labels.
    for (const Json& signature : help.is_object() ? help["signatures"] : Json::array()) {
      labels.push_back(signature["label"]);
    }
    EXPECT_EQ(labels, c.labels) << c.what << ": " << help.dump();
    // A null answer has no active parameter to compare, so that is checked when there are
    // signatures.
    if (!labels.empty()) {
      EXPECT_EQ(help["activeParameter"], c.active) << c.what;
    }
  }
  // Each value's place in the label, and what the body makes of it.
  const Json help = result("textDocument/signatureHelp", at(client.uri("paginas/p.txt"), 0, 12));
  const Json& parameters = help["signatures"][0]["parameters"];
  ASSERT_EQ(parameters.size(), 2U) << help.dump();
  // Given as a pair of offsets in the label and not as text. In "@enlace{par1,par2}" the "{" is at
  // 7, so "par1" is 8 to 12 and "par2" 13 to 17, with the ends excluded. An editor marks the
  // active value with them, so they have to follow the label's wording.
  EXPECT_EQ(parameters[0]["label"], Json({8, 12}));
  EXPECT_EQ(parameters[1]["label"], Json({13, 17}));
  const std::string second = parameters[1]["documentation"]["value"];
  // "@par2;" stands once in the body of "enlace", and the documentation of the value says so and
  // shows the line.
  EXPECT_NE(second.find("valor 2 en un sitio"), std::string::npos) << second;
  EXPECT_NE(second.find("<a href=\"@par1;\">@par2;</a>"), std::string::npos) << second;
  EXPECT_NE(help["signatures"][0]["documentation"]["value"].get<std::string>().find("macros.txt:2"),
            std::string::npos);
  const Json doble = result("textDocument/signatureHelp", at(client.uri("paginas/p.txt"), 1, 15));
  // The bodies of "doble" declare no count and refer to no value, so there is nothing to list, and
  // the label has "…" where the names would be.
  EXPECT_EQ(doble["signatures"][0]["parameters"], Json::array());
}

TEST_F(FeaturesTest, InlayHintsNameTheValuesOfMacrosThatDeclareMore) {
  LspClient& client = start();
  open("paginas/p.txt",
       "N\u00fam @enlace{a.html,Inicio}\n"
       "@cabecera{T} @enlace{\"a,b\", c,d}\n"
       "@enlace{\n"
       "x,\n"
       "y}\n");
  // The range goes from the start of one line to the start of another, so the line given as "to"
  // is left out.
  const auto hints = [&](int from, int to) {
    const Json found =
        result("textDocument/inlayHint", {{"textDocument", {{"uri", client.uri("paginas/p.txt")}}},
                                          {"range",
                                           {{"start", {{"line", from}, {"character", 0}}},
                                            {"end", {{"line", to}, {"character", 0}}}}}});
    std::vector<std::string> shown;
    for (const Json& hint : found) {
      shown.push_back(std::to_string(hint["position"]["line"].get<int>()) + ":" +
                      std::to_string(hint["position"]["character"].get<int>()) + " " +
                      hint["label"].get<std::string>());
      // Kind 2 is a parameter's hint in LSP, which an editor may style or switch off apart from
      // those for types.
      EXPECT_EQ(hint["kind"], 2);
    }
    return shown;
  };
  // None for "cabecera", which declares one value, nor for "d", past the two "enlace"
  // declares.
  EXPECT_EQ(hints(0, 5), (std::vector<std::string>{"0:12 par1:", "0:19 par2:", "1:21 par1:",
                                                   "1:27 par2:", "2:8 par1:", "3:2 par2:"}));
  EXPECT_EQ(hints(1, 3), (std::vector<std::string>{"1:21 par1:", "1:27 par2:", "2:8 par1:"}));
}

TEST_F(FeaturesTest, HighlightLinksAndThePagesOutline) {
  LspClient& client = start();
  open("macros.txt", kMacros);
  // Makes "fragmentos" a folder that exists, so that "@fichero{fragmentos}" tests a name that is
  // there and still cannot be included.
  sandbox_.write("fragmentos/f.html", "f\n");
  open("paginas/p.txt",
       "@enlace{a,b} y @pie; @enlace{c,d}\n"
       "@fichero{parte.html} @fichero{no.html} @fichero{fragmentos}\n"
       "@fichero{\"fragmentos/f.html\",x} @mal formada\n");
  // Works on whatever has a "range": highlights, links and symbols. It writes the line of the
  // start alone, so it suits ranges that stay within one line.
  const auto places = [&](const Json& found) {
    std::vector<std::string> shown;
    for (const Json& item : found) {
      shown.push_back(std::to_string(item["range"]["start"]["line"].get<int>()) + ":" +
                      std::to_string(item["range"]["start"]["character"].get<int>()) + "-" +
                      std::to_string(item["range"]["end"]["character"].get<int>()));
    }
    return shown;
  };
  struct Highlight {
    const char* what;
    std::string document;
    int line;
    int character;
    std::vector<std::string> places;
  };
  // The ranges are the names without "@", "{" or ";": "@enlace" gives 1 to 7. Column 13 of the
  // page is the "y" between two invocations. "@par1;" also stands in the bodies of "usa" and
  // "cabecera", and those are other macros' values, so they are not marked.
  const std::vector<Highlight> highlights = {
      {"every invocation of the name on the page", "paginas/p.txt", 0, 3, {"0:1-7", "0:22-28"}},
      {"none off an invocation", "paginas/p.txt", 0, 13, {}},
      {"a definition and its invocations in bodies", "macros.txt", 1, 8, {"1:7-13", "15:2-8"}},
      {"a reference: only in its own body", "macros.txt", 3, 12, {"3:10-14"}},
  };
  for (const Highlight& h : highlights) {
    EXPECT_EQ(places(result("textDocument/documentHighlight",
                            at(client.uri(h.document), h.line, h.character))),
              h.places)
        << h.what;
  }
  // Links only to what folixa would include: not a missing file, nor a folder.
  const Json links = result("textDocument/documentLink",
                            {{"textDocument", {{"uri", client.uri("paginas/p.txt")}}}});
  EXPECT_EQ(places(links), (std::vector<std::string>{"1:9-19", "2:9-28"})) << links.dump();
  ASSERT_EQ(links.size(), 2U);
  EXPECT_EQ(links[0]["target"], client.uri("parte.html"));
  EXPECT_EQ(links[1]["target"], client.uri("fragmentos/f.html"));
  // The page's outline: its invocations in order, each with its values; no malformed one.
  const Json symbols = result("textDocument/documentSymbol",
                              {{"textDocument", {{"uri", client.uri("paginas/p.txt")}}}});
  std::vector<std::string> outline;
  for (const Json& symbol : symbols) {
    // Name and detail are joined so that one string shows both. The outline follows what is
    // written, so the missing file and the folder are in it although they get no link.
    outline.push_back(symbol["name"].get<std::string>() + symbol["detail"].get<std::string>());
  }
  EXPECT_EQ(outline,
            (std::vector<std::string>{"enlace{a,b}", "pie", "enlace{c,d}", "fichero{parte.html}",
                                      "fichero{no.html}", "fichero{fragmentos}",
                                      "fichero{\"fragmentos/f.html\",x}"}));
  // The symbol's range is the whole "@enlace{a,b}", and its selectionRange the name within it. The
  // latter is wrapped as a "range" so that places() can read it.
  EXPECT_EQ(places(symbols).front(), "0:0-12");
  EXPECT_EQ(places(Json::array({{{"range", symbols.front()["selectionRange"]}}})),
            std::vector<std::string>{"0:1-7"});
}

// Where the server once worked things out again from the text, and came to another answer
// than the checker: each row now comes from the core's own records.
TEST_F(FeaturesTest, TheServerSaysWhatTheCoreSays) {
  LspClient& client = start();
  open("macros.txt", kMacros + "@macro a\nbody\n@pars 3\n@end macro\n");
  // An unclosed list: folixa drops its "{" with the name, and the range says so.
  open("paginas/p.txt", "x\n  @enlace{a,b");
  const Json unclosed = findings("paginas/p.txt");
  ASSERT_EQ(unclosed.size(), 1U) << unclosed.dump();
  EXPECT_EQ(unclosed[0]["range"]["start"], (Json{{"line", 1}, {"character", 2}}));
  // "@enlace{" is 8 characters, from column 2 to 10. The values "a,b" after it stay outside the
  // range, since they are written as text.
  EXPECT_EQ(unclosed[0]["range"]["end"], (Json{{"line", 1}, {"character", 10}}));
  // A name with an "@" past its first byte is a name the scanner reads whole: a macro may
  // be renamed so.
  const auto change = [&](int version, const std::string& text) {
    // Sends a whole new text. The caller gives the version, which has to go up with each change.
    client.notify("textDocument/didChange",
                  {{"textDocument", {{"uri", client.uri("paginas/p.txt")}, {"version", version}}},
                   {"contentChanges", Json::array({{{"text", text}}})}});
  };
  change(2, "@enlace{a,b}\n");
  Json rename = at(client.uri("paginas/p.txt"), 0, 3);
  rename["newName"] = "en@lace";
  const Json renamed = client.call("textDocument/rename", rename);
  // Compare "@ab" in the rename test, which is refused for starting with "@". Here the "@" is in
  // the middle, and the rename has to give a result and not an error.
  EXPECT_TRUE(renamed.contains("result")) << renamed.dump();
  // Hover on a misspelt name says what its finding says, the name it meant included.
  change(3, "@enlaze;\n");
  const Json hover = result("textDocument/hover", at(client.uri("paginas/p.txt"), 0, 3));
  EXPECT_NE(hover["contents"]["value"].get<std::string>().find("¿querías decir 'enlace'?"),
            std::string::npos)
      << hover.dump();
  // Quick fixes are the findings' own: asked for a place without the editor's diagnostics,
  // the misspelt name's; and none for a finding that has none, such as an "@pars" line further
  // down a body, which is no end line to correct.
  const Json actions = result(
      "textDocument/codeAction",
      {{"textDocument", {{"uri", client.uri("paginas/p.txt")}}},
       {"range",
        {{"start", {{"line", 0}, {"character", 2}}}, {"end", {{"line", 0}, {"character", 2}}}}},
       {"context", {{"diagnostics", Json::array()}}}});
  // The range is empty, a cursor at column 2 inside "@enlaze", and no diagnostics are sent along.
  // The server has to find by itself the finding that covers that place.
  ASSERT_EQ(actions.size(), 1U) << actions.dump();
  EXPECT_EQ(actions[0]["title"], "Cambiar por 'enlace'");
  const Json pars = result(
      "textDocument/codeAction",
      {{"textDocument", {{"uri", client.uri("macros.txt")}}},
       {"range",
        {{"start", {{"line", 21}, {"character", 0}}}, {"end", {{"line", 21}, {"character", 7}}}}},
       {"context", {{"diagnostics", Json::array()}}}});
  EXPECT_EQ(pars, Json::array()) << pars.dump();
  client.shutdown_and_exit();
  EXPECT_EQ(client.wait_exit(), 0);
}

TEST_F(FeaturesTest, TheMacroFileAPageUsesAndItsChanges) {
  sandbox_.write("otras.txt", "#vorne file#\n@macro cabeza\nC\n@end macro\n");
  {
    // The inner block ends this reference's life before the second start() replaces client_. The
    // setting is given here without an enclosing "folixa" object, and the FIFO test gives it
    // within one.
    LspClient& client = start(Json::object(), {{"macroFile", "otras.txt"}});
    open("paginas/p.txt", kPage);
    const Json found = findings("paginas/p.txt");
    // With otras.txt, "cabeza" is known and "enlace", "pie", "doble" are not.
    EXPECT_EQ(found.size(), 3U) << found.dump();
    // The first server is told to leave before the next one starts on the same folder.
    client.shutdown_and_exit();
  }
  LspClient& client = start();
  open("paginas/p.txt", kPage);
  ASSERT_EQ(findings("paginas/p.txt").size(), 1U);
  // The macro file changes on disk: the watched-files notification checks the page again.
  sandbox_.write("macros.txt", kMacros + "@macro cabeza\r\nC\r\n@end macro\r\n");
  // Type 2 is a changed file. The page was not touched, so its version stays 1, and the wait below
  // goes by the contents: an empty list means that "cabeza" is now found.
  client.notify("workspace/didChangeWatchedFiles",
                {{"changes", Json::array({{{"uri", client.uri("macros.txt")}, {"type", 2}}})}});
  EXPECT_TRUE(client
                  .diagnostics(client.uri("paginas/p.txt"),
                               [](const Json& p) { return p["diagnostics"].empty(); })
                  .is_object());
  // Opened and changed in the editor, unsaved: the page follows the editor's text.
  open("macros.txt", kMacros);
  // The disk still has "cabeza" and the editor's text does not. The finding coming back shows that
  // the open text wins over the file.
  EXPECT_TRUE(client
                  .diagnostics(client.uri("paginas/p.txt"),
                               [](const Json& p) { return p["diagnostics"].size() == 1; })
                  .is_object());
  // Closed unsaved: back to the disk's.
  client.notify("textDocument/didClose", {{"textDocument", {{"uri", client.uri("macros.txt")}}}});
  // Two publications are waited for: the page's, clean again with the macro file from disk, and
  // the closed file's own, empty, so that nothing stays on it in the editor.
  EXPECT_TRUE(client
                  .diagnostics(client.uri("paginas/p.txt"),
                               [](const Json& p) { return p["diagnostics"].empty(); })
                  .is_object());
  EXPECT_TRUE(client
                  .diagnostics(client.uri("macros.txt"),
                               [](const Json& p) { return p["diagnostics"].empty(); })
                  .is_object());
}

TEST_F(FeaturesTest, SettingsComeFromWorkspaceConfigurationAndFilesAreWatched) {
  sandbox_.write("otras.txt", "#vorne file#\n@macro cabeza\nC\n@end macro\n");
  client_ = std::make_unique<LspClient>(FOLIXA_LSP_BIN, sandbox_.dir());
  LspClient& client = *client_;
  client.initialize(
      {{"workspace",
        {{"configuration", true}, {"didChangeWatchedFiles", {{"dynamicRegistration", true}}}}},
       {"textDocument", {{"publishDiagnostics", {{"versionSupport", true}}}}}});
  // The id tells a request from a notification. The server waits for a reply to these, and the
  // test answers them by hand with the same id.
  const auto asked = [&](const std::string& method) {
    return client.wait_for(
        [&](const Json& m) { return m.value("method", "") == method && m.contains("id"); });
  };
  const Json registration = asked("client/registerCapability");
  ASSERT_TRUE(registration.is_object());
  // The server asks to have files watched because the client said it takes dynamic registration.
  // Other tests send the watched-files notification without it.
  EXPECT_EQ(registration["params"]["registrations"][0]["method"],
            "workspace/didChangeWatchedFiles");
  // A null result is how a client accepts a registration.
  client.send({{"jsonrpc", "2.0"}, {"id", registration["id"]}, {"result", nullptr}});
  const Json configuration = asked("workspace/configuration");
  ASSERT_TRUE(configuration.is_object());
  EXPECT_EQ(configuration["params"]["items"][0]["section"], "folixa");
  // The settings are asked for with the workspace folder as their scope, since an editor can keep
  // different ones for each folder.
  EXPECT_EQ(configuration["params"]["items"][0]["scopeUri"], client.uri(""));
  // The page is opened while the settings are still awaited, so they come too late for a check
  // that has already started. The three findings below show that the page is checked with them all
  // the same.
  open("paginas/p.txt", kPage);
  client.send({{"jsonrpc", "2.0"},
               {"id", configuration["id"]},
               {"result", Json::array({{{"macroFile", "otras.txt"}}})}});
  // Checked again with otras.txt: "cabeza" is known there, "enlace", "pie" and "doble" not.
  EXPECT_TRUE(client
                  .diagnostics(client.uri("paginas/p.txt"),
                               [](const Json& p) { return p["diagnostics"].size() == 3; })
                  .is_object());
  // A change of the settings: asked again.
  client.notify("workspace/didChangeConfiguration", {{"settings", nullptr}});
  const Json again = asked("workspace/configuration");
  ASSERT_TRUE(again.is_object());
  // An empty object: the setting has been taken away. The request is answered before the shutdown,
  // so none is left open when the server ends.
  client.send({{"jsonrpc", "2.0"}, {"id", again["id"]}, {"result", Json::array({Json::object()})}});
  client.shutdown_and_exit();
  EXPECT_EQ(client.wait_exit(), 0);
}

TEST_F(FeaturesTest, ADocumentOfNoFileIsServedWhenEveryFolderIsRemoved) {
  LspClient& client = start();
  client.notify("workspace/didChangeWorkspaceFolders",
                {{"event",
                  {{"added", Json::array()},
                   {"removed", Json::array({{{"uri", client.uri("")}, {"name", "sitio"}}})}}}});
  // An address with no path, as VS Code gives a document not yet saved. With the folder removed as
  // well, the server has no folder from which to look for a macro file or for parte.html.
  const std::string untitled = "untitled:Untitled-1";
  client.notify("textDocument/didOpen", {{"textDocument",
                                          {{"uri", untitled},
                                           {"languageId", "folixa"},
                                           {"version", 1},
                                           {"text", "@fichero{parte.html}\n@pie;\n"}}}});
  // What is published does not matter here, nor what the two requests below answer. The test asks
  // that a reply comes, null included, and that the server is still there to shut down.
  EXPECT_TRUE(client.diagnostics(untitled).is_object());
  for (const char* method : {"textDocument/hover", "textDocument/completion"}) {
    result(method, at(untitled, 0, 10));
  }
  client.shutdown_and_exit();
  EXPECT_EQ(client.wait_exit(), 0);
}

// The folders the client adds and removes bound the search for a page's macro file: with
// none holding it, a page's own folder is all the search looks in.
TEST_F(FeaturesTest, WorkspaceFoldersAddedAndRemovedBoundTheMacroFileSearch) {
  LspClient& client = start();
  const std::string page = client.uri("paginas/p.txt");
  open("paginas/p.txt", kPage);
  // Hover shows which macro file the server settled on. The default stands in for contents without
  // a value, so that the search below fails with a message and does not throw.
  const auto hover_on_enlace = [&] {
    return result("textDocument/hover", at(page, 0, 6))["contents"].value("value", "");
  };
  const auto change = [&](const Json& added, const Json& removed) {
    client.notify("workspace/didChangeWorkspaceFolders",
                  {{"event", {{"added", added}, {"removed", removed}}}});
  };
  const Json folder = {{"uri", client.uri("")}, {"name", "sitio"}};
  // The page is in paginas and macros.txt one folder up, so it is found by climbing. With the
  // folder removed the search stays in paginas, where there is none. Each hover is asked right
  // after its notification, so a result kept from before the change would show here.
  EXPECT_NE(hover_on_enlace().find("definida en macros.txt"), std::string::npos);
  change(Json::array(), Json::array({folder}));
  EXPECT_NE(hover_on_enlace().find("no tiene fichero de macros"), std::string::npos);
  change(Json::array({folder}), Json::array());
  EXPECT_NE(hover_on_enlace().find("definida en macros.txt"), std::string::npos);
  client.shutdown_and_exit();
  EXPECT_EQ(client.wait_exit(), 0);
}

// What the editor offers on a definition's name in the macro file, and what it does not
// on the keyword before it.
TEST_F(FeaturesTest, FromADefinitionsNameInTheMacroFile) {
  LspClient& client = start();
  open("paginas/p.txt", kPage);
  open("macros.txt", kMacros);
  const std::string macros = client.uri("macros.txt");
  // "@macro " is 7 characters, so "enlace" takes columns 7 to 13. The hover and the rename both
  // have to mark exactly this, without the keyword.
  const Json name_range = {{"start", {{"line", 1}, {"character", 7}}},
                           {"end", {{"line", 1}, {"character", 13}}}};

  const Json hover = result("textDocument/hover", at(macros, 1, 9));
  ASSERT_TRUE(hover.is_object());
  EXPECT_EQ(hover["range"], name_range);
  for (const char* part : {"**enlace**", "declara 2 valores", "macros.txt:2", "@par2;</a>"}) {
    EXPECT_NE(hover["contents"]["value"].get<std::string>().find(part), std::string::npos)
        << part << " in " << hover.dump();
  }
  // Column 3 is inside "@macro", where there is nothing to show; the definition and the rename are
  // refused there too.
  EXPECT_TRUE(result("textDocument/hover", at(macros, 1, 3)).is_null());
  // Asked from the second definition of "doble", the answer holds both, the one under the cursor
  // included, so an editor can go from one to the other.
  const Json twice = result("textDocument/definition", at(macros, 11, 8));
  ASSERT_EQ(twice.size(), 2U) << twice.dump();
  EXPECT_EQ(twice[0]["range"]["start"], (Json{{"line", 8}, {"character", 7}}));
  EXPECT_EQ(twice[1]["range"]["start"], (Json{{"line", 11}, {"character", 7}}));
  EXPECT_TRUE(result("textDocument/definition", at(macros, 1, 3)).is_null());

  Json params = at(macros, 1, 13);
  params["context"] = {{"includeDeclaration", false}};
  std::vector<std::string> where;
  for (const Json& place : result("textDocument/references", params)) {
    where.push_back(
        place["uri"].get<std::string>().substr(place["uri"].get<std::string>().rfind('/') + 1) +
        ":" + std::to_string(place["range"]["start"]["line"].get<int>()));
  }
  std::sort(where.begin(), where.end());
  EXPECT_EQ(where,
            (std::vector<std::string>{"latin1.txt:0", "macros.txt:15", "p.txt:0", "q.txt:0"}));

  const Json prepared = result("textDocument/prepareRename", at(macros, 1, 7));
  EXPECT_EQ(prepared["range"], name_range);
  EXPECT_EQ(prepared["placeholder"], "enlace");
  Json rename = at(macros, 1, 7);
  rename["newName"] = "vinculo";
  const Json edit = result("textDocument/rename", rename);
  // The rename starts from the definition and has to reach the same edits as one from a page: the
  // definition and a body in macros.txt, and the three pages that invoke it.
  ASSERT_EQ(edit["changes"][macros].size(), 2U) << edit.dump();
  EXPECT_EQ(edit["changes"].size(), 4U) << edit.dump();
  for (const Json& change : edit["changes"][macros]) EXPECT_EQ(change["newText"], "vinculo");
  EXPECT_TRUE(client.call("textDocument/prepareRename", at(macros, 1, 3)).contains("error"));
}

// The macro file's keyword lines are tokens of their own, beside the name they declare and
// the references in the body.
TEST_F(FeaturesTest, TheMacroFilesKeywordsAreTokens) {
  LspClient& client = start();
  open("macros.txt", kMacros);
  const Json data = result("textDocument/semanticTokens/range",
                           {{"textDocument", {{"uri", client.uri("macros.txt")}}},
                            {"range",
                             {{"start", {{"line", 0}, {"character", 0}}},
                              {"end", {{"line", 5}, {"character", 0}}}}}})["data"];
  std::vector<std::vector<int>> tokens;  // line, start, length, type, modifiers
  int line = 0;
  int start = 0;
  for (std::size_t k = 0; k + 4 < data.size(); k += 5) {
    line += data[k].get<int>();
    start = data[k].get<int>() > 0 ? data[k + 1].get<int>() : start + data[k + 1].get<int>();
    tokens.push_back(
        {line, start, data[k + 2].get<int>(), data[k + 3].get<int>(), data[k + 4].get<int>()});
  }
  // The first three are places in the server's list of token types. The last is a bit and not a
  // place, since LSP packs a token's modifiers into one number.
  constexpr int kMacro = 0;
  constexpr int kParameter = 2;
  constexpr int kKeyword = 4;
  constexpr int kDeclaration = 1;
  // The first line of the file gives no token, nor does the "2" after "@pars". "@end macro" is one
  // token of 10 characters, its blank included. In the body, "@par1" is at 9 and "@par2" at 17,
  // without their ";". The name alone is marked as a declaration.
  const std::vector<std::vector<int>> expected = {
      {1, 0, 6, kKeyword, 0},   {1, 7, 6, kMacro, kDeclaration}, {2, 0, 5, kKeyword, 0},
      {3, 9, 5, kParameter, 0}, {3, 17, 5, kParameter, 0},       {4, 0, 10, kKeyword, 0},
  };
  EXPECT_EQ(tokens, expected) << data.dump();
}

// The version of a document goes with its diagnostics only to a client that says it takes
// it.
TEST_F(FeaturesTest, TheDiagnosticsVersionGoesOnlyToClientsThatTakeIt) {
  for (const bool supported : {false, true}) {
    // A client local to the round and not the fixture's: start() says that it takes versions,
    // which is what changes here.
    LspClient client(FOLIXA_LSP_BIN, sandbox_.dir());
    client.initialize(
        {{"textDocument", {{"publishDiagnostics", {{"versionSupport", supported}}}}}});
    client.notify("textDocument/didOpen", {{"textDocument",
                                            {{"uri", client.uri("paginas/p.txt")},
                                             {"languageId", "folixa"},
                                             {"version", 7},
                                             {"text", kPage}}}});
    // findings() cannot be used, since it waits for a version and in the first round none is sent.
    const Json published = client.diagnostics(client.uri("paginas/p.txt"));
    ASSERT_TRUE(published.is_object()) << supported;
    // A version left out reads as 0, which cannot be confused with the 7 the document was opened
    // with.
    EXPECT_EQ(published["params"].value("version", 0), supported ? 7 : 0) << published.dump();
    client.shutdown_and_exit();
    EXPECT_EQ(client.wait_exit(), 0);
  }
}

// A file the server opens by a name that a setting or a page gives is opened as folixa
// opens a file it includes: a FIFO is refused at once, with a line that says why, and the
// server goes on answering, shutdown and exit included.
TEST_F(FeaturesTest, AFifoNamedByASettingOrAPageHoldsNothingUp) {
  // Opening a FIFO to read waits until something opens it to write, and nothing here does. A
  // server that opened it in the ordinary way would stop there, and the limits of 5 s turn that
  // into a failure. One is named by the setting and by the page; the other is among the pages that
  // a search reads.
  for (const char* name : {"tubo", "paginas/tubo.txt"}) {
    ASSERT_EQ(mkfifo((sandbox_.dir() / name).c_str(), 0600), 0) << name;
  }
  LspClient& client = start(Json::object(), {{"folixa", {{"macroFile", "tubo"}}}});
  const std::string page = client.uri("paginas/p.txt");
  open("paginas/p.txt", "@enlace{a,b}\n@fichero{tubo}\n");
  const Json without = client.call("textDocument/hover", at(page, 0, 2), 5s);
  ASSERT_TRUE(without.contains("result")) << "no answer in 5 s";
  // The FIFO is not taken as a macro file, so the hover speaks of the macro file and not of a
  // definition of "enlace".
  EXPECT_NE(without["result"]["contents"]["value"].get<std::string>().find("fichero de macros"),
            std::string::npos)
      << without.dump();
  // The notification makes the server look at the FIFO again, by another way than at the start.
  // The next hover shows that it did not stop there.
  client.notify("workspace/didChangeWatchedFiles",
                {{"changes", Json::array({{{"uri", client.uri("tubo")}, {"type", 2}}})}});
  EXPECT_TRUE(client.call("textDocument/hover", at(page, 0, 2), 5s).contains("result"));
  // With a macro file: an included FIFO, and a FIFO among the pages on disk.
  client.notify("workspace/didChangeConfiguration",
                {{"settings", {{"folixa", {{"macroFile", "macros.txt"}}}}}});
  const Json included = client.call("textDocument/hover", at(page, 1, 2), 5s);
  ASSERT_TRUE(included.contains("result")) << "no answer in 5 s";
  EXPECT_NE(included["result"]["contents"]["value"].get<std::string>().find("FIFO"),
            std::string::npos)
      << included.dump();
  Json params = at(page, 0, 2);
  params["context"] = {{"includeDeclaration", false}};
  // The four places are the page, q.txt, latin1.txt and the body of "usa". tubo.txt is passed over
  // without losing the pages beside it.
  EXPECT_EQ(client.call("textDocument/references", params, 5s)["result"].size(), 4U);
  EXPECT_TRUE(client.call("shutdown", nullptr, 5s).contains("result"));
  client.notify("exit", nullptr);
  EXPECT_EQ(client.wait_exit(5s), 0);
  // Read after the server has ended, when it can write no more, so the line looked for is not
  // missed for being late.
  const std::string errors = client.errors();
  EXPECT_NE(errors.find("no se lee " + (sandbox_.dir() / "tubo").string() +
                        ": no es un fichero "
                        "normal (es una FIFO"),
            std::string::npos)
      << errors;
}

// Hover reads a few KB of an included file, whatever it is, and says its size: no reply
// grows with the file, nor does the server's memory. The server runs under a limit, so
// that a fault fails the test before it takes the machine's memory.
TEST_F(FeaturesTest, HoverReadsAFewKilobytesOfAnIncludedFileWhateverItsSize) {
  // A sparse file has the size without taking the space: 1 GiB that costs the disk next to nothing
  // but would fill the memory of a server that read it whole.
  sandbox_.sparse("disco.img", std::uintmax_t{1} << 30);  // NUL bytes, no line end
  sandbox_.write("nulos.bin", std::string(std::size_t{64} << 20, '\0'));
  // A long line cut inside a two-byte character: cut before it.
  sandbox_.write("largo.txt", std::string(199, 'a') + "\xC3\xB1" + std::string(3000, 'b') + "\n");
  // What folixa copies ends at a Ctrl-Z, whatever follows it.
  sandbox_.write("fin.txt", "uno\r\ndos\r\n\x1A" + std::string(5000, 'x'));
  // These two macros include the large files from a body, so that hover has to expand them and not
  // just show the start of a file.
  sandbox_.write("macros.txt", kMacros +
                                   "@macro disco\r\n@fichero{disco.img}\r\n@end macro\r\n"
                                   "@macro mapa\r\n@fichero{/proc/self/pagemap}\r\n@end macro\r\n");
  constexpr std::uint64_t kLimit = std::uint64_t{2} << 30;
  std::vector<std::string> environment{kEpoch};
  // Under a sanitizer the client's own limit is switched off with 0 and AddressSanitizer's takes
  // its place, 2048 MB being the same 2 GiB. Options already in the environment are kept in front
  // of it, parted by ":". getenv gives null when there are none, hence the test before the string
  // is built.
  if (kSanitized) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    environment.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                          ":hard_rss_limit_mb=2048");
  }
  client_ = std::make_unique<LspClient>(FOLIXA_LSP_BIN, sandbox_.dir(), environment,
                                        kSanitized ? 0 : kLimit);
  LspClient& client = *client_;
  client.initialize();
  open("paginas/p.txt",
       "@fichero{disco.img}\n@fichero{nulos.bin}\n@fichero{/proc/self/pagemap}\n"
       "@fichero{largo.txt}\n@disco;\n@mapa;\n@fichero{fin.txt}\n");
  struct Case {
    int line;
    std::vector<std::string> shown;
    std::string absent;
  };
  // The rows follow the lines of the page. largo.txt is 199 + 2 + 3000 + 1 = 3202 bytes, and byte
  // 200 is the first half of "ñ", so the text is cut after the 199 letters. fin.txt is 5 + 5 + 1 +
  // 5000 = 5011 bytes, yet what is shown ends at the Ctrl-Z, and nothing is said to follow. The
  // two macros go past what hover expands, and it says so.
  const std::vector<Case> cases = {
      {0, {"1073741824 bytes", "(el fichero sigue)"}, ""},
      {1, {"67108864 bytes", "(el fichero sigue)"}, ""},
      {2, {"el sistema no dice su tamaño", "(el fichero sigue)"}, ""},
      {3, {"3202 bytes", std::string(199, 'a') + "…\n", "(el fichero sigue)"}, ""},
      {4, {"escribe más de 64 MiB"}, ""},
      {5, {"escribe más de 64 MiB"}, ""},
      {6, {"5011 bytes", "uno\ndos\n```"}, "(el fichero sigue)"},
  };
  for (const Case& c : cases) {
    const Json answer =
        client.call("textDocument/hover", at(client.uri("paginas/p.txt"), c.line, 2), 60s);
    ASSERT_TRUE(answer.contains("result")) << c.line << ": " << answer.dump().substr(0, 300);
    // The whole reply is measured, escapes included: NUL bytes written as JSON take six characters
    // each, so a short excerpt can still grow.
    EXPECT_LT(answer.dump().size(), std::size_t{16} << 10) << c.line;
    const std::string text = answer["result"]["contents"]["value"];
    for (const std::string& part : c.shown) {
      EXPECT_NE(text.find(part), std::string::npos) << c.line << ": no " << part << " in " << text;
    }
    if (!c.absent.empty()) {
      EXPECT_EQ(text.find(c.absent), std::string::npos) << c.line << ": " << text;
    }
  }
  // 256 << 10 KB is 256 MiB, a quarter of disco.img. The peak covers all the hovers together, so
  // one that read the file whole fails the test even if it freed the memory afterwards.
  EXPECT_LT(client.peak_memory_kb(), std::uint64_t{256} << 10);
  client.shutdown_and_exit();
  EXPECT_EQ(client.wait_exit(), 0);
}

// Which folder holds a page is told by where it really is: a URI with ".." leads the
// macro-file search to no folder outside the workspace folder.
TEST(WorkspaceFolderTest, TheMacroFileSearchNeverLeavesTheWorkspaceFolder) {
  Sandbox sandbox;
  // Left above the workspace folder, where another user could have put it.
  sandbox.write("macros.txt", "#vorne file#\n@macro pie\nplantado\n@end macro\n");
  sandbox.write("sitio/paginas/p.txt", "@pie;\n");
  sandbox.write("otra/p.txt", "@pie;\n");
  // The workspace folder is "sitio", one level below the macros.txt just written. Neither "sitio"
  // nor "otra" has one, so the right answer for all the pages below is that there is no macro
  // file.
  LspClient client(FOLIXA_LSP_BIN, sandbox.dir() / "sitio");
  client.initialize();
  const std::string top = "file://" + sandbox.dir().string();
  // The first and the last lead to a page inside the folder, the other two to "otra", outside it,
  // although their text begins with the folder's path. In the third the dots are written as %2E,
  // so they appear only once the URI is decoded. A search that went by the text could climb as far
  // as the planted file.
  for (const std::string& uri :
       {top + "/sitio/../sitio/paginas/p.txt", top + "/sitio/paginas/../../otra/p.txt",
        top + "/sitio/%2E%2E/otra/p.txt", top + "/sitio/./paginas/./p.txt"}) {
    client.notify(
        "textDocument/didOpen",
        {{"textDocument",
          {{"uri", uri}, {"languageId", "folixa"}, {"version", 1}, {"text", "@pie;\n"}}}});
    const Json hover = client.call("textDocument/hover", at(uri, 0, 2));
    ASSERT_TRUE(hover.contains("result")) << uri;
    // A definition of "pie" found in the planted file would make the hover show its body instead
    // of this message.
    EXPECT_NE(hover["result"]["contents"]["value"].get<std::string>().find("no tiene fichero de "
                                                                           "macros"),
              std::string::npos)
        << uri << ": " << hover.dump();
  }
  client.shutdown_and_exit();
  EXPECT_EQ(client.wait_exit(), 0);
}

TEST(ExampleSiteTest, OpensWithNoFinding) {
  const std::filesystem::path site = FOLIXA_EXAMPLE_SITE;
  LspClient client(FOLIXA_LSP_BIN, site);
  client.initialize({{"textDocument", {{"publishDiagnostics", {{"versionSupport", true}}}}}});
  // The macro file goes first and the pages after it. They come in whatever order the directory
  // gives, so nothing below depends on it.
  std::vector<std::string> names = {"macros.txt"};
  for (const auto& entry : std::filesystem::directory_iterator(site / "paginas")) {
    names.push_back("paginas/" + entry.path().filename().string());
  }
  for (const std::string& name : names) {
    // Read as binary, so the server gets the bytes as they are on disk, CRs included. The
    // parentheses round the first iterator keep the next line from being read as the declaration
    // of a function.
    std::ifstream in(site / name, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    client.notify(
        "textDocument/didOpen",
        {{"textDocument",
          {{"uri", client.uri(name)}, {"languageId", "folixa"}, {"version", 1}, {"text", text}}}});
  }
  // The findings are awaited after all the documents are open, so the pages are checked with the
  // macro file in the editor too. An empty list has to be published for each one: a document the
  // server says nothing about fails the test.
  for (const std::string& name : names) {
    const Json published = client.diagnostics(client.uri(name));
    ASSERT_TRUE(published.is_object()) << name;
    EXPECT_EQ(published["params"]["diagnostics"], Json::array()) << name;
  }
  client.shutdown_and_exit();
  EXPECT_EQ(client.wait_exit(), 0);
}

}  // namespace
}  // namespace folixa::test_support

// After every edit folixa-lsp checks a page again only where the edit reaches: what it
// publishes for the page after random edits is what it publishes for the same text opened
// anew, places included. The server runs in process, one message at a time.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "expander/clock.h"
#include "lsp/channel.h"
#include "lsp/protocol.h"
#include "lsp/server.h"
#include "textio/byte_stream.h"

namespace folixa::lsp {
namespace {

// Both pages sit in the same folder, so their URIs differ only in the file name, and that is the
// one difference publications() has to even out before two results can be compared.
const std::string kFolder = "/folixa-kept/sitio";
const std::string kMacrosUri = "file://" + kFolder + "/macros.txt";
const std::string kEditedUri = "file://" + kFolder + "/editada.txt";
const std::string kFreshUri = "file://" + kFolder + "/nueva.txt";

// Bodies that say something wherever they are reached, and some that say nothing.
const std::string kMacros =
    "#vorne file#\r\n"
    "@macro enlace\r\n@pars 2\r\n<a href=\"@par1;\">@par2;</a>\r\n@end macro\r\n"
    "@macro uno\r\n@par3; y @nada;\r\n@end macro\r\n"
    "@macro ida\r\n@vuelta;\r\n@end macro\r\n"
    "@macro vuelta\r\n@ida;\r\n@end macro\r\n"
    "@macro usa\r\n[@enlace{x}|@uno{a,b}]\r\n@end macro\r\n"
    "@macro liso\r\ntexto\r\n@end macro\r\n"
    "@macro otro\r\n<b>\r\n@end macro\r\n";

// The fragments are joined with nothing between them, so some are left unfinished on purpose:
// "@uno{" opens an argument list that a "}" many pieces later may close, and one edit can then
// change how distant text reads. The order of the list matters too, since a seed picks by index:
// moving an entry gives every seed another text.
std::string piece(std::mt19937& random) {
  static const std::vector<std::string> kPieces = {
      "texto ",
      "\n",
      "\r\n",
      "@@",
      "@liso;",
      "@otro;",
      "@liso;@otro;",
      "@enlace{a,b}",
      "@enlace;",
      "@uno;",
      "@usa;",
      "@ida;",
      "@vuelta{x}",
      "@nada;",
      "@lisa;",
      "@liso ",
      "@uno{",
      "}",
      "@par1;",
      "@fecha;",
      "@enlace{\"a}\" b};",
      "@fichero{no.txt}",
      "\x1a",
      "ú",
  };
  // The distribution includes both its bounds, hence size() - 1: 24 pieces give indices 0 to 23.
  return kPieces[std::uniform_int_distribution<std::size_t>(0, kPieces.size() - 1)(random)];
}

std::string framed(const Json& message) {
  const std::string body = serialize(message);
  return frame_header(body.size()) + body;
}

Json open_message(const std::string& uri, const std::string& text, int version) {
  return notification_message(
      "textDocument/didOpen",
      {{"textDocument",
        {{"uri", uri}, {"languageId", "folixa"}, {"version", version}, {"text", text}}}});
}

// Every publication of the session, by URI and version, as sent.
std::map<std::pair<std::string, int>, std::vector<std::string>> publications(
    const std::string& out) {
  // A key can hold several publications, kept in the order they were sent.
  std::map<std::pair<std::string, int>, std::vector<std::string>> found;
  MemorySource source(out);
  FrameReader reader(source);
  // The loop stops at the first frame that is not a whole message, whether the output ended or
  // went wrong there; versions lost that way show up later as missing keys in the test.
  for (Frame frame = reader.next(); frame.status == FrameStatus::kMessage; frame = reader.next()) {
    const Json body = Json::parse(frame.body);
    // Responses carry no method, so the default "" skips them along with other notifications.
    if (body.value("method", "") != "textDocument/publishDiagnostics") continue;
    const Json& params = body["params"];
    std::string diagnostics = params["diagnostics"].dump();
    // The page opened anew stands for the edited one.
    for (std::size_t at = diagnostics.find(kFreshUri); at != std::string::npos;
         at = diagnostics.find(kFreshUri, at)) {
      // The search resumes at the same offset, which still ends because the edited URI does not
      // contain the fresh one.
      diagnostics.replace(at, kFreshUri.size(), kEditedUri);
    }
    // A publication without an integer version is filed under 0, which the test never looks up: it
    // asks for 2 to 26.
    const int version = params.contains("version") && params["version"].is_number_integer()
                            ? params["version"].get<int>()
                            : 0;
    found[{params["uri"].get<std::string>(), version}].push_back(diagnostics);
  }
  return found;
}

// The whole session is composed first and served in one go, then the output is compared version by
// version. Each seed gives one page and 25 edits.
TEST(KeptCheckTest, AnEditedPageShowsWhatTheSameTextOpenedAnewShows) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    std::mt19937 random(seed);
    std::string text;
    for (int k = 0; k < 60; ++k) text += piece(random);
    std::string messages;
    messages += framed(
        request_message(0, "initialize",
                        {{"rootUri", "file://" + kFolder},
                         {"capabilities",
                          {{"textDocument",
                            {{"publishDiagnostics",
                              {{"relatedInformation", true}, {"versionSupport", true}}}}}}}}));
    messages += framed(notification_message("initialized", Json::object()));
    messages += framed(open_message(kMacrosUri, kMacros, 1));
    messages += framed(open_message(kEditedUri, text, 1));
    constexpr int kEdits = 25;
    for (int version = 2; version <= kEdits + 1; ++version) {
      // The start may equal text.size(), which makes the edit an insertion at the end. The length
      // is cut to what remains: in a text of 100 bytes, from 95 allows at most 5 and from 100 only
      // 0. Offsets are bytes, so a cut can part "\r\n" or a macro call.
      const std::size_t from = std::uniform_int_distribution<std::size_t>(0, text.size())(random);
      const std::size_t length = std::uniform_int_distribution<std::size_t>(
          0, std::min<std::size_t>(10, text.size() - from))(random);
      std::string added;
      // Zero, one or two pieces go in; with none added and none removed, the text stays the same
      // under a new version.
      for (std::size_t k = random() % 3; k > 0; --k) added += piece(random);
      text = text.substr(0, from) + added + text.substr(from + length);
      // The change has no range, so it replaces the whole text and the server is not told which
      // part differs.
      messages += framed(notification_message(
          "textDocument/didChange", {{"textDocument", {{"uri", kEditedUri}, {"version", version}}},
                                     {"contentChanges", Json::array({{{"text", text}}})}}));
      // The fresh page takes the edit's version number, which lets both be looked up by the same
      // version. It is closed straight after, so the next round opens it anew instead of editing
      // it.
      messages += framed(open_message(kFreshUri, text, version));
      messages += framed(
          notification_message("textDocument/didClose", {{"textDocument", {{"uri", kFreshUri}}}}));
    }
    messages += framed(request_message(1, "shutdown", nullptr));
    messages += framed(notification_message("exit", nullptr));

    MemorySource in(messages);
    StringSink out;
    NullSink log;
    const FixedClock reloj({2026, 1, 2});
    ServerOptions options;
    options.working_folder = kFolder;
    options.threads = false;
    ASSERT_EQ(serve(in, out, log, reloj, options), 0);
    const auto published = publications(out.data());
    for (int version = 2; version <= kEdits + 1; ++version) {
      const auto fresh = published.find({kFreshUri, version});
      const auto edited = published.find({kEditedUri, version});
      ASSERT_NE(fresh, published.end()) << version;
      ASSERT_NE(edited, published.end()) << version;
      // Every publication for the edited version must match, not just the last. The reference is
      // the first one for the fresh page, the earliest after its opening.
      for (const std::string& shown : edited->second) {
        EXPECT_EQ(shown, fresh->second.front()) << "seed " << seed << " version " << version;
      }
    }
  }
}

}  // namespace
}  // namespace folixa::lsp

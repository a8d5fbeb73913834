// What the server writes about a file: types, the script put into pages, events, ignored names.
#include "serve/content.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "serve/events.h"
#include "serve/own_pages.h"
#include "serve/watcher.h"

namespace folixa::serve {
namespace {

// Checks the pieces a served file's answer is built from against exact expected strings: its type,
// the tag put into pages, dates and entity tags, listings, JSON events and the names left out.
// Most tests call pure functions on fixed input and share nothing. The event hub is the exception:
// there the order of subscribing, publishing and closing decides what each listener gets.
TEST(ContentType, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a.html", "text/html; charset=utf-8"},
      {"/A.HTM", "text/html; charset=utf-8"},
      {"/a.css", "text/css; charset=utf-8"},
      {"/a.js", "text/javascript; charset=utf-8"},
      {"/a.mjs", "text/javascript; charset=utf-8"},
      {"/a.json", "application/json; charset=utf-8"},
      {"/a.svg", "image/svg+xml; charset=utf-8"},
      {"/a.xml", "application/xml; charset=utf-8"},
      {"/a.txt", "text/plain; charset=utf-8"},
      {"/a.png", "image/png"},
      {"/a.jpg", "image/jpeg"},
      {"/a.gif", "image/gif"},
      {"/a.webp", "image/webp"},
      {"/a.avif", "image/avif"},
      {"/a.ico", "image/x-icon"},
      {"/a.woff", "font/woff"},
      {"/a.woff2", "font/woff2"},
      {"/a.pdf", "application/pdf"},
      {"/a.mp4", "video/mp4"},
      {"/a.bin", "application/octet-stream"},
      {"/sin-extension", "application/octet-stream"},
      {"/a.d/b", "application/octet-stream"},
  };
  // Case does not matter, as "/A.HTM" shows, and a dot in a directory name is no extension, so
  // "/a.d/b" gets the fallback type.
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type(path), type) << path;
  // A page's own charset, as browsers read it from its head.
  EXPECT_EQ(content_type("/a.html", "<head><meta charset=\"windows-1252\"><title>"),
            "text/html; charset=windows-1252");
  // The charset comes back in lower case, also when it sits inside a content attribute.
  EXPECT_EQ(
      content_type("/a.html",
                   "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\">"),
      "text/html; charset=iso-8859-1");
  // The word charset counts only inside a meta tag; in running text it leaves the default utf-8.
  EXPECT_EQ(content_type("/a.html", "<p>charset=latin1 is only text</p>"),
            "text/html; charset=utf-8");
}

TEST(InjectClient, BeforeTheLastBodyEndOrAtTheEnd) {
  const std::string tag(kClientTag);
  EXPECT_EQ(inject_client("<body><p>x</p></body></html>"),
            "<body><p>x</p>" + tag + "</body></html>");
  // The escaped end tag is text and must be passed over; the real one is found in capitals and
  // with a space before its bracket.
  EXPECT_EQ(inject_client("<p>&lt;/body&gt; </BODY >"), "<p>&lt;/body&gt; " + tag + "</BODY >");
  EXPECT_EQ(inject_client("<p>sin cuerpo"), "<p>sin cuerpo" + tag);
  EXPECT_EQ(inject_client(""), tag);
}

TEST(Validators, DatesAndEntityTags) {
  EXPECT_EQ(http_date(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  EXPECT_FALSE(parse_http_date("ayer").has_value());
  // One equal tag in the list is enough, and a W/ prefix is ignored in the comparison. Tags
  // compare whole, so "bb" does not match "b".
  EXPECT_TRUE(etag_matches("\"a\", \"b\"", "\"b\""));
  EXPECT_TRUE(etag_matches("W/\"b\"", "\"b\""));
  EXPECT_TRUE(etag_matches("*", "\"b\""));
  EXPECT_FALSE(etag_matches("\"bb\"", "\"b\""));
  EXPECT_FALSE(etag_matches("", "\"b\""));
}

TEST(ListingPage, EachEntryIsALinkToItselfEscaped) {
  // The same name is escaped in two ways: percent-encoded in the href, where & becomes %26, and as
  // HTML in the text, where it becomes &amp;.
  const std::string root = listing_page("/", {"a&b\"c'd.txt", "z/"});
  EXPECT_NE(root.find("<li><a href=\"a%26b%22c%27d.txt\">a&amp;b&quot;c&#39;d.txt</a></li>\n"
                      "<li><a href=\"z/\">z/</a></li>"),
            std::string::npos)
      << root;
  EXPECT_NE(listing_page("/f/", {"a"})
                .find("<li><a href=\"../\">../</a></li>\n"
                      "<li><a href=\"a\">a</a></li>"),
            std::string::npos);
  EXPECT_EQ(html_escape("&\"'<>"), "&amp;&quot;&#39;&lt;&gt;");
}

TEST(FindingsEvent, CarriesEveryFieldAsValidUtf8) {
  BuildReport report;
  Finding finding;
  // Only the Said part is filled, in the order file, line, col, severity, text, source, caret,
  // source line; notes and fix-its stay empty.
  static_cast<Said&>(finding) = {"paginas/a b.txt", 3,          6,        "error",
                                 "texto",           "hola @x;", "     ^", 3};
  report.findings.push_back(finding);
  report.rest = "make: fallo \x82\n";  // a byte of code page 437, not UTF-8
  // parse throws on malformed JSON or invalid UTF-8, so getting past this line already shows that
  // the stray byte was replaced.
  const auto event = nlohmann::json::parse(findings_event(
      report, "falló (estado 2)", true, "/sitio", "vscode://file/{file}:{line}:{col}"));
  EXPECT_EQ(event["kind"], "findings");
  EXPECT_EQ(event["failed"], true);
  const auto& shown = event["findings"][0];
  EXPECT_EQ(shown["file"], "paginas/a b.txt");
  EXPECT_EQ(shown["line"], 3);
  EXPECT_EQ(shown["col"], 6);
  EXPECT_EQ(shown["severity"], "error");
  EXPECT_EQ(shown["source"], "hola @x;");
  EXPECT_EQ(shown["caret"], "     ^");
  EXPECT_EQ(shown["sourceLine"], 3);
  EXPECT_EQ(event["count"], 1);
  // The root and the file are joined into {file}, with the space as %20 and the slashes kept.
  EXPECT_EQ(shown["link"], "vscode://file/sitio/paginas/a%20b.txt:3:6");
  EXPECT_EQ(event["output"], "make: fallo \xEF\xBF\xBD\n");
  // Parsed values are compared, so key order and spacing are free to change.
  EXPECT_EQ(nlohmann::json::parse(reload_event({"/a.html"})),
            nlohmann::json::parse(R"({"kind":"reload","paths":["/a.html"]})"));
  EXPECT_EQ(nlohmann::json::parse(clear_event()), nlohmann::json::parse(R"({"kind":"clear"})"));
}

TEST(EventHub, StandingFindingsReachNewListenersAndTheNumberIsBounded) {
  EventHub hub(2);
  const auto first = hub.subscribe();
  // Published between the two subscriptions: the first listener gets it as news, the second
  // because it still stands.
  hub.publish_findings(std::string("F"));
  const auto second = hub.subscribe();
  EXPECT_EQ(hub.subscribe(), nullptr);
  std::string event;
  // With no waiting time, next returns kQuiet at once when nothing is queued, and the test cannot
  // hang.
  const std::chrono::milliseconds none{0};
  ASSERT_EQ(hub.next(*second, event, none), EventHub::Next::kEvent);
  EXPECT_EQ(event, "F");
  ASSERT_EQ(hub.next(*first, event, none), EventHub::Next::kEvent);
  EXPECT_EQ(event, "F");
  EXPECT_EQ(hub.next(*first, event, none), EventHub::Next::kQuiet);
  // An empty optional withdraws the standing findings, which listeners see as a clear event.
  hub.publish_findings(std::nullopt);
  ASSERT_EQ(hub.next(*first, event, none), EventHub::Next::kEvent);
  EXPECT_EQ(event, clear_event());
  // Leaving frees one of the two places, so the next subscription succeeds where the third was
  // refused.
  hub.unsubscribe(second);
  EXPECT_NE(hub.subscribe(), nullptr);
  hub.close();
  EXPECT_EQ(hub.next(*first, event, none), EventHub::Next::kClosed);
}

TEST(IgnoredNames, Table) {
  for (const char* name : {".git", ".index.html.folixa-0123abcd", ".#pagina.txt", "pagina.txt~",
                           ".pagina.txt.swp", "4913", "#pagina.txt#", "pagina.txt.bak"}) {
    EXPECT_TRUE(is_ignored_name(name)) << name;
  }
  // Near misses: 49130 begins with the ignored 4913, but names are compared whole.
  for (const char* name : {"pagina.txt", "macros.txt", "Makefile", "estilo.css", "49130"}) {
    EXPECT_FALSE(is_ignored_name(name)) << name;
  }
}

}  // namespace
}  // namespace folixa::serve

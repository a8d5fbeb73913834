// folixa-serve end to end: the real server on a free loopback port, a site whose build is a
// small shell script that the tests steer through files, and requests written byte for byte.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "e2e/serve_client.h"
#include "support/temp_folder.h"

namespace folixa::test_support {
namespace {

// The build: counts its runs in .builds, copies paginas/ into out/, and does what the
// control files ask: .lenta makes it last a second (started runs are marked in .empezadas),
// .limpia makes it start again from an empty out/, ROTA makes it print findings in both
// forms, one with a note and said again as a second step of a build says it, the warning
// on its standard error, and fail, .nunca makes it hang (its own sleep leaves its process
// id in .hijo), .sorda makes it ignore SIGTERM, .cierra makes it close its output and go on
// for half a second, .ruidosa makes it print more than a pipe holds, .inmensa makes it print
// as many bytes as it says, in lines of make's chatter, .sin_fin as many in one line.
constexpr const char* kBuildScript = R"(#!/bin/sh
echo run >> .builds
echo run >> .empezadas
if [ -e .sorda ]; then trap '' TERM; fi
if [ -e .nunca ]; then sleep 60 & echo $! > .hijo; wait; fi
if [ -e .cierra ]; then exec >&- 2>&-; sleep 0.5; fi
if [ -e .ruidosa ]; then yes ruido | head -n 40000; fi
if [ -e .inmensa ]; then yes "make: Nothing to be done for 'all'." | head -c $(cat .inmensa); fi
if [ -e .sin_fin ]; then head -c $(cat .sin_fin) /dev/zero | tr '\0' x; fi
if [ -e .lenta ]; then sleep 1; fi
if [ -e .limpia ]; then rm -rf out; fi
mkdir -p out
cp -R paginas/. out/
if [ -e ROTA ]; then
  for step in all check; do
    echo 'paginas/index.html:2:5: error: algo va mal'
    echo '    2 | <p>@mal;</p>'
    echo '      |     ^'
    echo 'macros.txt:3:1: note: declarada aqui'
    [ $step = all ] && echo 'otra.txt:1:1: warning: sin eco' >&2
  done
  echo 'make: *** [Makefile:9: all] Error 1'
  exit 1
fi
echo terminada > .terminada
)";

class ServeTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    std::filesystem::create_directories(dir_ / "sitio" / "paginas");
    site_ = dir_ / "sitio";
    write("sitio/build.sh", kBuildScript);
    write("sitio/paginas/index.html", "<html><body><p>uno</p></body></html>");
    write("secreto.txt", "SECRETO FUERA DEL SITIO");
  }
  void put(const std::string& name, const std::string& bytes) const {
    write("sitio/" + name, bytes);
  }
  [[nodiscard]] int builds() const { return lines_of(site_ / ".builds"); }
  std::unique_ptr<Server> start(std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments{"--port", "0"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.insert(arguments.end(), {"out", "--", "sh", "build.sh"});
    auto server = std::make_unique<Server>(site_, arguments);
    port_ = server->port();
    EXPECT_GT(port_, 0) << server->console();
    // The URL comes before the first build; the tests start once it has ended.
    EXPECT_TRUE(eventually([&] {
      return server->console().find(" servido") != std::string::npos || server->exited();
    })) << server->console();
    return server;
  }
  Reply get(const std::string& target, const std::string& extra = "") const {
    return send_request(port_, request("GET", target, port_, extra));
  }

  std::filesystem::path site_;
  int port_ = 0;
};

TEST_F(ServeTest, ServesEachFileWithItsTypeAndTheScriptInPages) {
  const std::pair<const char*, const char*> types[] = {
      {"a.css", "text/css; charset=utf-8"},
      {"a.js", "text/javascript; charset=utf-8"},
      {"a.mjs", "text/javascript; charset=utf-8"},
      {"a.json", "application/json; charset=utf-8"},
      {"a.svg", "image/svg+xml; charset=utf-8"},
      {"a.xml", "application/xml; charset=utf-8"},
      {"a.txt", "text/plain; charset=utf-8"},
      {"a.png", "image/png"},
      {"a.jpg", "image/jpeg"},
      {"a.gif", "image/gif"},
      {"a.webp", "image/webp"},
      {"a.avif", "image/avif"},
      {"a.ico", "image/x-icon"},
      {"a.woff", "font/woff"},
      {"a.woff2", "font/woff2"},
      {"a.pdf", "application/pdf"},
      {"a.mp4", "video/mp4"},
      {"a.raro", "application/octet-stream"}};
  for (const auto& [name, type] : types)
    put(std::string("paginas/") + name, std::string("contenido de ") + name);
  std::filesystem::create_directories(site_ / "paginas" / "fotos");
  put("paginas/fotos/<b>.txt", "x");
  put("paginas/latin.html", "<head><meta charset=\"windows-1252\"></head><p>sin cuerpo");
  const auto server = start();

  for (const auto& [name, type] : types) {
    const Reply reply = get(std::string("/") + name);
    EXPECT_EQ(reply.status, 200) << name;
    EXPECT_EQ(reply.header("Content-Type"), type) << name;
    EXPECT_EQ(reply.body, std::string("contenido de ") + name) << name;
    EXPECT_EQ(reply.header("Cache-Control"), "no-cache") << name;
    EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), "") << name;
  }
  const Reply index = get("/");
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(index.body,
            "<html><body><p>uno</p><script src=\"/__folixa/client.js\"></script></body></html>");
  EXPECT_EQ(slurp(site_ / "out" / "index.html"), "<html><body><p>uno</p></body></html>");
  const Reply latin = get("/latin.html");
  EXPECT_EQ(latin.header("Content-Type"), "text/html; charset=windows-1252");
  EXPECT_TRUE(latin.body.ends_with("sin cuerpo<script src=\"/__folixa/client.js\"></script>"));
  const Reply script = get("/__folixa/client.js");
  EXPECT_EQ(script.status, 200);
  EXPECT_NE(script.body.find("EventSource"), std::string::npos);

  // A folder without index.html lists its files, escaped; without its slash, it is redirected.
  const Reply folder = get("/fotos");
  EXPECT_EQ(folder.status, 301);
  EXPECT_EQ(folder.header("Location"), "/fotos/");
  const Reply listing = get("/fotos/");
  EXPECT_EQ(listing.status, 200);
  EXPECT_NE(listing.body.find("&lt;b&gt;.txt"), std::string::npos);
  EXPECT_EQ(listing.body.find("<b>"), std::string::npos);
  EXPECT_NE(listing.body.find("lang=\"es\""), std::string::npos);
  EXPECT_NE(listing.body.find("<script src=\"/__folixa/client.js\"></script>"), std::string::npos);
  // A missing file: a page of the server's own in Spanish, with the script that reloads it
  // into the page once a build writes it.
  const Reply missing = get("/nada.html");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(missing.body.find("No existe <code>/nada.html</code>"), std::string::npos)
      << missing.body;
  EXPECT_NE(missing.body.find("<script src=\"/__folixa/client.js\"></script></body>"),
            std::string::npos);

  // HEAD: the same head, no body.
  const Reply head = send_request(port_, request("HEAD", "/a.css", port_));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Content-Length"), "18");
  EXPECT_EQ(head.body, "");

  // Keep-alive: two requests, one after the other, on one connection.
  Connection connection(port_);
  const std::string keep =
      "GET /a.txt HTTP/1.1\r\nHost: localhost:" + std::to_string(port_) + "\r\n\r\n";
  const auto replies = [](std::size_t count) {
    return [count](const std::string& bytes) {
      std::size_t found = 0;
      for (std::size_t at = bytes.find("contenido de a.txt"); at != std::string::npos;
           at = bytes.find("contenido de a.txt", at + 1)) {
        ++found;
      }
      return found >= count;
    };
  };
  ASSERT_TRUE(connection.send_all(keep));
  connection.read_until(replies(1), 5s);
  ASSERT_TRUE(connection.send_all(keep));
  connection.read_until(replies(2), 5s);
  EXPECT_TRUE(replies(2)(connection.received())) << connection.received();
}

TEST_F(ServeTest, ValidatorsAnswer304) {
  put("paginas/a.css", "p{}");
  const auto server = start();
  for (const char* name : {"/a.css", "/index.html"}) {
    const Reply first = get(name);
    const std::string etag = first.header("ETag");
    const std::string modified = first.header("Last-Modified");
    ASSERT_FALSE(etag.empty()) << name;
    ASSERT_FALSE(modified.empty()) << name;
    const Reply again = get(name, "If-None-Match: " + etag + "\r\n");
    EXPECT_EQ(again.status, 304) << name;
    EXPECT_EQ(again.body, "") << name;
    EXPECT_EQ(get(name, "If-Modified-Since: " + modified + "\r\n").status, 304) << name;
    EXPECT_EQ(get(name, "If-None-Match: \"otra\"\r\n").status, 200) << name;
    EXPECT_EQ(get(name, "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n").status, 200)
        << name;
  }
}

TEST_F(ServeTest, OnlyGetAndHeadFromThisMachinesNames) {
  const auto server = start();
  for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
    const Reply reply =
        send_request(port_, request(method, "/index.html", port_, "Content-Length: 0\r\n"));
    EXPECT_EQ(reply.status, 405) << method;
    EXPECT_EQ(reply.header("Allow"), "GET, HEAD") << method;
  }
  const std::string port = std::to_string(port_);
  for (const std::string& host :
       std::vector<std::string>{"localhost:" + port, "127.0.0.1:" + port, "[::1]:" + port}) {
    EXPECT_EQ(
        send_request(port_, "GET / HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n")
            .status,
        200)
        << host;
  }
  for (const std::string& host : std::vector<std::string>{
           "example.com:" + port, "localhost.example.com:" + port, "127.0.0.1.nip.io:" + port,
           "localhost:1", "192.168.0.10:" + port}) {
    const Reply reply =
        send_request(port_, "GET / HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(reply.status, 403) << host;
    EXPECT_EQ(reply.body.find("uno"), std::string::npos) << host;
  }
  EXPECT_EQ(send_request(port_, "GET / HTTP/1.1\r\nConnection: close\r\n\r\n").status,
            403);  // no Host
  // A request line or header over the limits is refused without being served.
  EXPECT_NE(send_request(port_, request("GET", "/" + std::string(20000, 'a'), port_)).status, 200);
  std::string many;
  for (int i = 0; i < 200; ++i) many += "X-Campo-" + std::to_string(i) + ": v\r\n";
  EXPECT_EQ(send_request(port_, request("GET", "/", port_, many)).status, 431);

  // Event streams are bounded; pages are still served when they are all taken.
  std::vector<std::unique_ptr<Events>> streams;
  for (int i = 0; i < 32; ++i) streams.push_back(std::make_unique<Events>(port_));
  const Reply refused = send_request(port_, request("GET", "/__folixa/events", port_));
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(get("/").status, 200);
  // A stream whose page went away is found out by the next comments the server writes.
  streams.pop_back();
  EXPECT_TRUE(eventually(
      [&] {
        Events again(port_);
        return again.open();
      },
      15s));
}

TEST_F(ServeTest, TraversalIsRefused) {
  std::filesystem::create_symlink(dir_ / "secreto.txt", site_ / "paginas" / "enlace.txt");
  std::filesystem::create_symlink(dir_, site_ / "paginas" / "arriba");
  const auto server = start();
  ASSERT_TRUE(std::filesystem::is_symlink(site_ / "out" / "enlace.txt"));
  for (const char* target :
       {"/../secreto.txt", "/../../secreto.txt", "/%2e%2e/%2e%2e/secreto.txt",
        "/%2E%2E/%2e%2E/secreto.txt", "/..%2f..%2fsecreto.txt", "/%2e%2e%2f%2e%2e%2fsecreto.txt",
        "/.%2e/.%2e/secreto.txt", "/a/..%2f..%2f..%2fsecreto.txt", "/..\\..\\secreto.txt",
        "/%5c..%5c..%5csecreto.txt", "/index.html%00.txt", "/%00", "/enlace.txt",
        "/arriba/secreto.txt", "/arriba/", "/%252e%252e/%252e%252e/secreto.txt",
        "//../../secreto.txt", "http://127.0.0.1/../secreto.txt"}) {
    const Reply reply = get(target);
    EXPECT_TRUE(reply.status == 403 || reply.status == 404 || reply.status == 400)
        << target << ": " << reply.status;
    EXPECT_EQ(reply.body.find("SECRETO"), std::string::npos) << target;
  }
}

TEST_F(ServeTest, RangesAreAnsweredAsHttp11Says) {
  std::string bytes(200000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  put("paginas/datos.bin", bytes);
  const auto server = start();
  const auto ranged = [&](const std::string& field) {
    return get("/datos.bin", "Range: " + field + "\r\n");
  };

  const Reply whole = get("/datos.bin");
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.header("Accept-Ranges"), "bytes");
  const Reply part = ranged("bytes=10-19");
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.header("Content-Range"), "bytes 10-19/200000");
  EXPECT_EQ(part.body, bytes.substr(10, 10));
  const Reply tail = ranged("bytes=-5");
  EXPECT_EQ(tail.header("Content-Range"), "bytes 199995-199999/200000");
  EXPECT_EQ(tail.body, bytes.substr(199995));
  // Past the end: 416 with the true length, and the connection still answers.
  const Reply past = ranged("bytes=999999-");
  EXPECT_EQ(past.status, 416);
  EXPECT_EQ(past.header("Content-Range"), "bytes */200000");
  EXPECT_EQ(past.body.find("abc"), std::string::npos);
  // Overlapping ranges are one; hundreds of them are not sent hundreds of times.
  const Reply merged = ranged("bytes=0-9,5-19");
  EXPECT_EQ(merged.header("Content-Range"), "bytes 0-19/200000");
  EXPECT_EQ(merged.body, bytes.substr(0, 20));
  std::string many = "bytes=0-199999";
  for (int i = 0; i < 299; ++i) many += ",0-199999";
  const Reply repeated = ranged(many);
  EXPECT_EQ(repeated.status, 200);
  EXPECT_EQ(repeated.body, bytes);
  // Two pieces, a unit it does not know, a stale If-Range: the whole file.
  EXPECT_EQ(ranged("bytes=0-9,100-109").body, bytes);
  EXPECT_EQ(ranged("items=0-9").status, 200);
  EXPECT_EQ(get("/datos.bin", "Range: bytes=0-9\r\nIf-Range: \"otra\"\r\n").status, 200);
  EXPECT_EQ(
      get("/datos.bin", "Range: bytes=0-9\r\nIf-Range: " + whole.header("ETag") + "\r\n").status,
      206);
  // A page's bytes are not its file's: it is always sent whole, its script in place.
  const Reply page = get("/index.html", "Range: bytes=0-3\r\n");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.header("Accept-Ranges"), "");
  EXPECT_NE(page.body.find("<script src=\"/__folixa/client.js\"></script></body>"),
            std::string::npos);
}

TEST_F(ServeTest, PipelinedRequestsAreAnsweredInOrder) {
  for (int i = 0; i < 5; ++i)
    put("paginas/p" + std::to_string(i) + ".txt", "pagina " + std::to_string(i));
  const auto server = start();
  for (const int count : {2, 3, 5}) {
    Connection connection(port_);
    std::string requests;
    for (int i = 0; i < count; ++i) {
      requests += "GET /p" + std::to_string(i) +
                  ".txt HTTP/1.1\r\nHost: localhost:" + std::to_string(port_) + "\r\n\r\n";
    }
    ASSERT_TRUE(connection.send_all(requests));
    const std::string last = "pagina " + std::to_string(count - 1);
    connection.read_until(
        [&](const std::string& bytes) { return bytes.find(last) != std::string::npos; }, 5s);
    const std::string& bytes = connection.received();
    std::size_t at = 0;
    for (int i = 0; i < count; ++i) {
      const std::size_t found = bytes.find("pagina " + std::to_string(i), at);
      ASSERT_NE(found, std::string::npos) << count << " requests, reply " << i << ":\n" << bytes;
      at = found;
    }
  }
}

TEST_F(ServeTest, RedirectsStayOnThisServer) {
  std::filesystem::create_directories(site_ / "paginas" / "fotos" / "viejas");
  put("paginas/fotos/b.png", "png");
  put("paginas/fotos/a.png", "png");
  const auto server = start();
  for (const char* target : {"/fotos", "//fotos", "/%2ffotos", "/%2F%2Ffotos", "///fotos?x=1"}) {
    const Reply reply = get(target);
    EXPECT_EQ(reply.status, 301) << target;
    EXPECT_EQ(reply.header("Location"), "/fotos/") << target;
  }
  // The listing: the way up, then every entry sorted, folders with their slash.
  const Reply listing = get("//fotos/");
  EXPECT_NE(listing.body.find("<li><a href=\"../\">../</a></li>\n"
                              "<li><a href=\"a.png\">a.png</a></li>\n"
                              "<li><a href=\"b.png\">b.png</a></li>\n"
                              "<li><a href=\"viejas/\">viejas/</a></li>\n"),
            std::string::npos)
      << listing.body;
}

TEST_F(ServeTest, SlowClientsKeepNoBrowserOut) {
  const auto server = start();
  // Two hundred connections that send their request head a byte a second, for 20 s at most.
  std::vector<std::unique_ptr<Connection>> slow;
  for (int i = 0; i < 200; ++i) {
    slow.push_back(std::make_unique<Connection>(port_));
    slow.back()->send_all("G");
  }
  std::atomic<std::size_t> closed = 0;
  std::thread trickle([&] {
    const std::string head =
        "ET / HTTP/1.1\r\nHost: localhost\r\nX-Lento: " + std::string(100, 'x');
    std::vector<bool> ended(slow.size(), false);
    for (std::size_t byte = 0; byte < 20 && closed < slow.size(); ++byte) {
      for (std::size_t i = 0; i < slow.size(); ++i) {
        if (!ended[i] && (slow[i]->ended() || !slow[i]->send_all(head.substr(byte, 1)))) {
          ended[i] = true;
          ++closed;
        }
      }
      std::this_thread::sleep_for(1s);
    }
  });
  std::this_thread::sleep_for(1500ms);
  // A browser is served meanwhile.
  const Reply reply = get("/");
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(reply.body.find("uno"), std::string::npos);
  trickle.join();
  // However slowly a head comes, the server ends it within its deadline, 10 s.
  EXPECT_EQ(closed, slow.size());
}

TEST_F(ServeTest, EventsComeAfterTheBuildEnds) {
  put("paginas/estilo.css", "p{}");
  put("paginas/otra.html", "<p>otra</p>");
  const auto server = start();
  Events events(port_);
  std::filesystem::remove(site_ / ".terminada");
  put(".lenta", "");
  put("paginas/index.html", "<html><body><p>dos</p></body></html>");
  const nlohmann::json reload = events.next();
  ASSERT_FALSE(reload.is_null()) << server->console();
  // The build had ended: it writes .terminada last.
  EXPECT_TRUE(std::filesystem::exists(site_ / ".terminada"));
  EXPECT_EQ(reload, nlohmann::json::parse(R"({"kind":"reload","paths":["/index.html"]})"));

  // Only a stylesheet: swapped in place.
  std::filesystem::remove(site_ / ".lenta");
  put("paginas/estilo.css", "p{color:red}");
  EXPECT_EQ(events.next(),
            nlohmann::json::parse(R"({"kind":"stylesheets","paths":["/estilo.css"]})"));
  // A build that changes nothing served says nothing.
  put("paginas/otra.html", "<p>otra</p>");
  EXPECT_TRUE(eventually([&] {
    return server->console().find(", 0 ficheros servidos cambiados") != std::string::npos;
  })) << server->console();
  put("paginas/index.html", "<html><body><p>tres</p></body></html>");
  EXPECT_EQ(events.next()["paths"], nlohmann::json::parse(R"(["/index.html"])"));
  // The served folder removed and made again by the build: still only what changed.
  put(".limpia", "");
  put("paginas/otra.html", "<p>otra más</p>");
  EXPECT_EQ(events.next()["paths"], nlohmann::json::parse(R"(["/otra.html"])"));
  put("paginas/index.html", "<html><body><p>cuatro</p></body></html>");
  EXPECT_EQ(events.next()["paths"], nlohmann::json::parse(R"(["/index.html"])"));
  const std::string console = server->console();
  EXPECT_NE(console.find("correcto (estado 0) en "), std::string::npos) << console;
  EXPECT_NE(console.find(", 1 fichero servido cambiado"), std::string::npos) << console;
}

TEST_F(ServeTest, ABurstOfSavesMakesOneBuildAndASaveDuringABuildOneMore) {
  const auto server = start();
  ASSERT_EQ(builds(), 1);
  for (int i = 0; i < 5; ++i) {
    put("paginas/index.html", "<p>" + std::to_string(i) + "</p>");
    put("paginas/p" + std::to_string(i) + ".html", "x");
    std::this_thread::sleep_for(15ms);
  }
  EXPECT_TRUE(eventually([&] { return builds() == 2; }));
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(builds(), 2) << server->console();

  // Hidden files, editors' swap files and the served folder call for no build.
  put(".oculto", "x");
  put("paginas/.index.html.swp", "x");
  put("paginas/index.html~", "x");
  put("paginas/4913", "x");
  put("out/nuevo.html", "x");
  std::filesystem::create_directories(site_ / ".git" / "objects");
  put(".git/objects/x", "x");
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(builds(), 2) << server->console();

  // A folder created later is watched too.
  std::filesystem::create_directories(site_ / "nuevas" / "honda");
  EXPECT_TRUE(eventually([&] { return builds() == 3; }));
  std::this_thread::sleep_for(300ms);
  put("nuevas/honda/a.txt", "x");
  EXPECT_TRUE(eventually([&] { return builds() == 4; })) << server->console();

  // Saves during a build: exactly one build after it.
  put(".lenta", "");
  std::filesystem::remove(site_ / ".empezadas");
  put("paginas/index.html", "<p>lenta</p>");
  ASSERT_TRUE(eventually([&] { return lines_of(site_ / ".empezadas") == 1; }));
  for (int i = 0; i < 3; ++i) {
    put("paginas/index.html", "<p>durante " + std::to_string(i) + "</p>");
    std::this_thread::sleep_for(150ms);
  }
  EXPECT_TRUE(eventually([&] { return builds() == 6; }));
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(builds(), 6) << server->console();
}

TEST_F(ServeTest, AFailingBuildSendsItsFindingsUntilAGoodOne) {
  const auto server = start({"--editor", "vscode://file/{file}:{line}:{col}"});
  Events events(port_);
  put("ROTA", "");
  const nlohmann::json findings = events.next();
  ASSERT_EQ(findings["kind"], "findings") << findings.dump();
  EXPECT_EQ(findings["failed"], true);
  ASSERT_EQ(findings["findings"].size(), 2U);
  const nlohmann::json& first = findings["findings"][0];
  EXPECT_EQ(first["file"], "paginas/index.html");
  EXPECT_EQ(first["line"], 2);
  EXPECT_EQ(first["col"], 5);
  EXPECT_EQ(first["severity"], "error");
  EXPECT_EQ(first["text"], "algo va mal");
  EXPECT_EQ(first["source"], "<p>@mal;</p>");
  EXPECT_EQ(first["caret"], "    ^");
  EXPECT_EQ(first["link"], "vscode://file" + std::filesystem::canonical(site_).string() +
                               "/paginas/index.html:2:5");
  EXPECT_EQ(first["sourceLine"], 2);
  // Its note goes with it, and the same finding said again is the same finding.
  ASSERT_EQ(first["notes"].size(), 1U);
  EXPECT_EQ(first["notes"][0]["text"], "declarada aqui");
  EXPECT_EQ(findings["findings"][1]["severity"], "warning");
  EXPECT_EQ(findings["count"], 2);
  EXPECT_EQ(findings["output"], "make: *** [Makefile:9: all] Error 1\n");
  EXPECT_NE(server->console().find("falló (estado 1)"), std::string::npos);
  EXPECT_NE(server->console().find(", 2 hallazgos"), std::string::npos) << server->console();

  // A listener that comes while they stand gets them at once.
  Events late(port_);
  EXPECT_EQ(late.next(2s), findings);

  std::filesystem::remove(site_ / "ROTA");
  EXPECT_EQ(events.next(), nlohmann::json::parse(R"({"kind":"clear"})"));
  EXPECT_EQ(late.next(), nlohmann::json::parse(R"({"kind":"clear"})"));
  Events after(port_);
  EXPECT_TRUE(after.next(300ms).is_null());
}

TEST_F(ServeTest, TheUrlComesBeforeTheFirstBuildAndTheChatterIsLeftOut) {
  put(".lenta", "");
  put("build.sh", std::string("echo \"make: Nothing to be done for 'all'.\"\n") +
                      "echo \"make[2]: 'out/a.html' is up to date.\"\n" +
                      "echo \"make[1]: Entering directory '/sitio'\"\n" +
                      "echo 'ninja: no work to do.'\necho 'make: algo que decir'\n" + kBuildScript);
  Server server(site_, {"--port", "0", "out", "--", "sh", "build.sh"});
  port_ = server.port();
  ASSERT_GT(port_, 0) << server.console();
  EXPECT_EQ(server.console().find(" servido"), std::string::npos)
      << "the first build (a second long) had ended before the URL came:\n"
      << server.console();
  // Asked during the first build, a page is answered once it has ended.
  const Reply page = get("/index.html");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<p>uno</p>"), std::string::npos);
  ASSERT_TRUE(eventually([&] { return server.console().find(" servido") != std::string::npos; }));
  const std::string console = server.console();
  EXPECT_NE(console.find("make: algo que decir\n"), std::string::npos) << console;
  for (const char* chatter :
       {"Nothing to be done", "is up to date", "no work to do", "Entering directory"}) {
    EXPECT_EQ(console.find(chatter), std::string::npos) << console;
  }
}

TEST_F(ServeTest, CtrlCStopsTheBuildAndReleasesThePort) {
  // The third build ignores SIGTERM, and is killed when its time to end is over.
  for (const auto& [signal_number, deaf] :
       std::vector<std::pair<int, bool>>{{SIGINT, false}, {SIGTERM, false}, {SIGINT, true}}) {
    std::filesystem::remove(site_ / ".nunca");
    std::filesystem::remove(site_ / ".hijo");
    if (deaf) put(".sorda", "");
    const auto server = start();
    put(".nunca", "");
    put("paginas/index.html", "<p>para siempre</p>");
    ASSERT_TRUE(eventually([&] { return !slurp(site_ / ".hijo").empty(); }));
    const pid_t child = std::stoi(slurp(site_ / ".hijo"));
    server->signal(signal_number);
    EXPECT_EQ(server->wait(), 0) << server->console();
    EXPECT_TRUE(eventually([&] { return kill(child, 0) != 0; }, 3s))
        << "the build's sleep still runs" << (deaf ? ", deaf to SIGTERM" : "");
    // The port is free again.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
    std::filesystem::remove(site_ / ".nunca");
  }
}

// Ctrl-C the moment the address is shown, while the first build runs, ends the server.
TEST_F(ServeTest, CtrlCAsSoonAsItServesEndsIt) {
  // The fault this guards against was a race: taken in one round in about sixty.
  for (int round = 0; round < 60; ++round) {
    Server server(site_, {"--port", "0", "out", "--", "sh", "build.sh"});
    ASSERT_GT(server.port(), 0) << server.console();
    server.signal(SIGINT);
    ASSERT_EQ(server.wait(), 0) << "round " << round << ": " << server.console();
  }
}

// What folixa-serve tells goes to its standard output, what stops it to its standard error.
TEST_F(ServeTest, ItTellsOnItsOutputAndFailsOnItsErrors) {
  put("con_errores.sh",
      std::string("#!/bin/sh\nexec '") + FOLIXA_SERVE_BIN + "' \"$@\" 2>>../errores.txt\n");
  std::filesystem::permissions(site_ / "con_errores.sh", std::filesystem::perms::owner_all);
  const std::string wrapper = (site_ / "con_errores.sh").string();
  {
    Server serving(site_, {"--port", "0", "out", "--", "sh", "build.sh"}, wrapper.c_str());
    EXPECT_GT(serving.port(), 0) << serving.console();
    // Stopped once its first build has ended, as the other tests stop theirs.
    EXPECT_TRUE(eventually([&] {
      return serving.console().find(" servido") != std::string::npos || serving.exited();
    })) << serving.console();
  }
  EXPECT_EQ(read("errores.txt"), "");
  Server failing(site_, {"--port", "0", "no-es-carpeta", "--", "true"}, wrapper.c_str());
  EXPECT_EQ(failing.wait(), 1);
  EXPECT_EQ(failing.console().find("no es una carpeta"), std::string::npos) << failing.console();
  EXPECT_NE(read("errores.txt").find("no-es-carpeta no es una carpeta"), std::string::npos);
}

TEST_F(ServeTest, WhatCannotServeEndsWithStatusOne) {
  Server missing(site_, {"--port", "0", "out", "--", "no-existe-esta-orden"});
  EXPECT_EQ(missing.wait(), 1);
  EXPECT_NE(missing.console().find("no se puede ejecutar no-existe-esta-orden"), std::string::npos)
      << missing.console();

  Server no_folder(site_, {"--port", "0", "no-es-carpeta", "--", "true"});
  EXPECT_EQ(no_folder.wait(), 1);
  EXPECT_NE(no_folder.console().find("no-es-carpeta no es una carpeta"), std::string::npos)
      << no_folder.console();

  // Eleven ports taken: the first one asked and the ten after it.
  std::vector<int> held;
  int first = 0;
  for (int attempt = 0; attempt < 20 && held.size() < 11; ++attempt) {
    for (const int fd : held) close(fd);
    held.clear();
    first = 20000 + (getpid() * 37 + attempt * 101) % 30000;
    for (int port = first; port <= first + 10; ++port) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<std::uint16_t>(port));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          listen(fd, 1) != 0) {
        close(fd);
        break;
      }
      held.push_back(fd);
    }
  }
  ASSERT_EQ(held.size(), 11U);
  Server busy(site_, {"--port", std::to_string(first), "out", "--", "sh", "build.sh"});
  EXPECT_EQ(busy.wait(), 1);
  EXPECT_NE(busy.console().find("no hay ningún puerto libre"), std::string::npos) << busy.console();
  for (const int fd : held) close(fd);

  Server here(site_, {"--port", "0", ".", "--", "true"});
  EXPECT_EQ(here.wait(), 1);
  EXPECT_NE(here.console().find(". es la carpeta de trabajo"), std::string::npos) << here.console();

  const std::pair<std::vector<std::string>, std::string> refusals[] = {
      {{"--port", "x", "out"}, "el puerto debe ser un número de 0 a 65535: x\n"},
      {{"--bind", "localhost", "out"}, "no es una dirección IP: localhost\n"},
      {{"--bind=999.0.0.1", "out"}, "no es una dirección IP: 999.0.0.1\n"},
      {{"--editor", "vscode://file/{line}", "out"},
       "el patrón del editor no lleva {file}: vscode://file/{line}\n"},
      {{"out", "--editor"}, "falta el valor de --editor\n"}};
  for (const auto& [arguments, refusal] : refusals) {
    Server usage(site_, arguments);
    EXPECT_EQ(usage.wait(), 2) << refusal;
    EXPECT_EQ(usage.console(), "folixa-serve: " + refusal +
                                   "uso: folixa-serve [--port N] [--bind DIRECCIÓN] [--editor "
                                   "URL] SALIDA [-- ORDEN [ARGUMENTO...]]\n");
  }
}

TEST_F(ServeTest, ABuildThatClosesItsOutputIsStillSeenToEnd) {
  const auto server = start();
  put(".cierra", "");
  put("paginas/index.html", "<p>dos</p>");
  const auto build_lines = [&] {
    const std::string console = server->console();
    std::size_t lines = 0;
    for (std::size_t at = console.find("(estado "); at != std::string::npos;
         at = console.find("(estado ", at + 1)) {
      ++lines;
    }
    return lines;
  };
  EXPECT_TRUE(eventually([&] { return build_lines() == 2; })) << server->console();
  // The next build's output is read again as it comes (more than a pipe holds), and its
  // findings are counted.
  std::filesystem::remove(site_ / ".cierra");
  put(".ruidosa", "");
  put("ROTA", "");
  EXPECT_TRUE(eventually([&] {
    return server->console().find("2 hallazgos") != std::string::npos;
  })) << server->console();
}

// A build that writes far more than anything keeps, in lines or in one line without end:
// the server reads it as it comes, its memory stays where it was, and it serves meanwhile
// and after. 128 MiB each way: under a second here, 30 times what the server keeps of an
// output, and 2,000 times the longest line it holds back.
TEST_F(ServeTest, ABuildsOutputOfAnySizeCostsNoMemory) {
  constexpr std::uint64_t kOutput = std::uint64_t{128} << 20;
  constexpr std::uint64_t kGrowth = std::uint64_t{32} << 10;  // KiB
  const auto server = start();
  ASSERT_EQ(get("/").status, 200);
  // The lines of builds that ended well, counted as the console grows: it holds all the
  // output of the one without line ends.
  std::size_t searched = 0;
  int good_builds = 0;
  const auto count_good_builds = [&] {
    const std::string& console = server->console();
    const std::string_view line = "(estado 0)";
    for (std::size_t at = console.find(line, searched); at != std::string::npos;
         at = console.find(line, at + 1)) {
      ++good_builds;
      searched = at + 1;
    }
    searched = std::max(searched, console.size() - std::min(console.size(), line.size()));
    return good_builds;
  };
  int expected = count_good_builds();
  for (const char* control : {".inmensa", ".sin_fin"}) {
    SCOPED_TRACE(control);
    const std::uint64_t before = server->peak_memory_kb();
    put(control, std::to_string(kOutput));
    put("paginas/index.html", std::string("<html><body><p>") + control + "</p></body></html>");
    ++expected;
    EXPECT_TRUE(eventually([&] { return count_good_builds() >= expected; }, 60s));
    EXPECT_NE(get("/").body.find(control), std::string::npos);
    // The address sanitizer keeps what is freed in quarantine (256 MB), so its peak grows
    // with what passes through: the bound is a release build's.
    if (!kSanitized) {
      EXPECT_LT(server->peak_memory_kb(), before + kGrowth) << "before: " << before << " KiB";
    }
    std::filesystem::remove(site_ / control);
  }
}

// Another site's page gets nothing it could read: no answer of any kind carries a CORS
// header, whatever Origin the request names, a preflight included.
TEST_F(ServeTest, NoAnswerCarriesACorsHeader) {
  std::filesystem::create_directories(site_ / "paginas" / "fotos");
  put("paginas/a.css", "p{}");
  const auto server = start();
  const std::string origin = "Origin: http://ajeno.example\r\n";
  const std::vector<std::pair<std::string, std::string>> requests = {
      {"GET", "/"},       {"GET", "/a.css"},          {"GET", "/fotos/"},
      {"GET", "/fotos"},  {"GET", "/nada.html"},      {"GET", "/__folixa/client.js"},
      {"HEAD", "/a.css"}, {"GET", "/../secreto.txt"}, {"OPTIONS", "/a.css"},
      {"POST", "/a.css"},
  };
  for (const auto& [method, target] : requests) {
    const Reply reply = send_request(
        port_, request(method, target, port_,
                       origin + "Access-Control-Request-Method: GET\r\nContent-Length: 0\r\n"));
    EXPECT_NE(reply.status, 0) << method << " " << target;
    EXPECT_EQ(reply.head.find("Access-Control-"), std::string::npos)
        << method << " " << target << ":\n"
        << reply.head;
  }
  Connection events(port_);
  events.send_all("GET /__folixa/events HTTP/1.1\r\nHost: localhost:" + std::to_string(port_) +
                  "\r\n" + origin + "\r\n");
  events.read_until(
      [](const std::string& bytes) { return bytes.find("\r\n\r\n") != std::string::npos; }, 5s);
  EXPECT_TRUE(events.received().starts_with("HTTP/1.1 200")) << events.received();
  EXPECT_EQ(events.received().find("Access-Control-"), std::string::npos) << events.received();
  // From another name: refused, and still no such header.
  const Reply foreign = send_request(
      port_, "GET / HTTP/1.1\r\nHost: ajeno.example\r\n" + origin + "Connection: close\r\n\r\n");
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(foreign.head.find("Access-Control-"), std::string::npos) << foreign.head;
}

}  // namespace
}  // namespace folixa::test_support

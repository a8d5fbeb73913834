// folixa-serve for Windows in Wine, run by the native harness: the watching
// (ReadDirectoryChangesW), the build (CreateProcessW in a job object, here a batch file that
// cmd runs), Winsock, and Ctrl-C stopping the build with what it started.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "e2e/serve_client.h"
#include "support/temp_folder.h"

namespace folixa::test_support {
namespace {

// The build: counts its runs in .builds, copies paginas/ into out/; ROTA makes it print a
// finding and fail, .nunca makes it start a program that waits a minute, which says so in
// `started` (a path of this test's own, by which it is told from other tests' programs).
std::string build_script(const std::string& started) {
  return std::string(
             "@echo off\r\n"
             "echo run>> .builds\r\n"
             "if exist .nunca \"Z:") +
         FOLIXA_HOLD_FILE_EXE + "\" writing build.cmd \"Z:" + started +
         "\" 60000\r\n"
         "if not exist out mkdir out\r\n"
         "copy /y paginas\\*.* out\\ > nul\r\n"
         "if exist ROTA echo paginas/index.html:2:5: error: algo va mal\r\n"
         "if exist ROTA exit /b 1\r\n";
}

class ServeWindowsTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    std::filesystem::create_directories(dir_ / "sitio" / "paginas");
    site_ = dir_ / "sitio";
    write("sitio/build.cmd", build_script(path("sitio/.hijo")));
    write("sitio/paginas/index.html", "<html><body><p>uno</p></body></html>");
  }
  void put(const std::string& name, const std::string& bytes) const {
    write("sitio/" + name, bytes);
  }
  std::unique_ptr<Server> start() {
    auto server = std::make_unique<Server>(
        site_, std::vector<std::string>{"--port", "0", "out", "--", "cmd", "/c", "build.cmd"},
        FOLIXA_SERVE_BIN);
    port_ = server->port();
    EXPECT_GT(port_, 0) << server->console();
    return server;
  }
  Reply get(const std::string& target) const {
    return send_request(port_, request("GET", target, port_));
  }

  std::filesystem::path site_;
  int port_ = 0;
};

TEST_F(ServeWindowsTest, ServesBuildsOnEveryChangeAndTellsThePages) {
  const auto server = start();
  const Reply page = get("/index.html");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<p>uno</p><script src=\"/__folixa/client.js\"></script>"),
            std::string::npos)
      << page.body;
  EXPECT_EQ(get("/../secreto").status, 403);

  Events events(port_);
  ASSERT_TRUE(events.open());
  std::this_thread::sleep_for(300ms);
  put("paginas/index.html", "<html><body><p>dos</p></body></html>");
  EXPECT_EQ(events.next(), nlohmann::json::parse(R"({"kind":"reload","paths":["/index.html"]})"))
      << server->console();
  EXPECT_NE(get("/index.html").body.find("<p>dos</p>"), std::string::npos);

  // Hidden files and editors' backups call for no build.
  const int before = lines_of(site_ / ".builds");
  put(".oculto", "x");
  put("index.html~", "x");
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(lines_of(site_ / ".builds"), before) << server->console();

  put("ROTA", "");
  const nlohmann::json findings = events.next();
  ASSERT_EQ(findings["kind"], "findings") << findings.dump();
  EXPECT_EQ(findings["failed"], true);
  ASSERT_EQ(findings["findings"].size(), 1U);
  EXPECT_EQ(findings["findings"][0]["text"], "algo va mal");
  EXPECT_NE(server->console().find("falló (estado 1)"), std::string::npos) << server->console();
  std::filesystem::remove(site_ / "ROTA");
  EXPECT_EQ(events.next(), nlohmann::json::parse(R"({"kind":"clear"})"));
}

// What the build started ends with it: the job object takes it along.
TEST_F(ServeWindowsTest, CtrlCStopsTheBuildAndWhatItStarted) {
  const auto server = start();
  std::this_thread::sleep_for(300ms);
  put(".nunca", "");
  put("paginas/index.html", "<p>para siempre</p>");
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(site_ / ".hijo"); }, 20s))
      << server->console();
  // A process that has ended is no longer running, even as a zombie that nothing reaps; the
  // "[f]" keeps the pattern from finding the command that looks for it.
  const std::string command =
      "ps -eo stat=,args= | grep -v '^Z' | grep -q '[f]olixa_hold_file.exe.*" +
      path("sitio/.hijo") + "'";
  const auto running = [&] { return std::system(command.c_str()) == 0; };
  ASSERT_TRUE(running());
  server->signal(SIGINT);
  EXPECT_EQ(server->wait(20s), 0) << server->console();
  EXPECT_NE(server->console().find("folixa-serve: terminado"), std::string::npos);
  EXPECT_TRUE(eventually([&] { return !running(); }, 10s)) << "the build's program still runs";
}

}  // namespace
}  // namespace folixa::test_support

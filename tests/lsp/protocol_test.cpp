// The protocol as LSP 3.17 and JSON-RPC 2.0 define it, driven over pipes: the lifecycle and
// its exit status, the error codes, cancellation, and an input that breaks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"
#include "lsp/lsp_client.h"

namespace folixa::test_support {
namespace {

constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kServerNotInitialized = -32002;
constexpr int kRequestCancelled = -32800;

std::string framed(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

int error_code(const Json& response) {
  return response.is_object() && response.contains("error") ? response["error"]["code"].get<int>()
                                                            : 0;
}

class ProtocolTest : public ::testing::Test {
 protected:
  Sandbox sandbox_;
};

TEST_F(ProtocolTest, ExitStatusTellsWhetherShutdownCameFirst) {
  struct Case {
    const char* what;
    bool initialize;
    bool shutdown;
    bool exit;  // else the input just ends
    int status;
    bool complains;  // a line on standard error
  };
  const std::vector<Case> cases = {
      {"shutdown then exit", true, true, true, 0, false},
      {"exit without shutdown", true, false, true, 1, false},
      {"exit before initialize", false, false, true, 1, false},
      {"input ends after shutdown", true, true, false, 0, false},
      {"input ends without shutdown", true, false, false, 1, true},
  };
  for (const Case& c : cases) {
    LspClient client(FOLIXA_LSP_BIN, sandbox_.dir());
    if (c.initialize) client.initialize();
    if (c.shutdown) {
      EXPECT_EQ(client.call("shutdown", nullptr)["result"], nullptr) << c.what;
    }
    if (c.exit) client.notify("exit", nullptr);
    client.close_input();
    EXPECT_EQ(client.wait_exit(), c.status) << c.what;
    EXPECT_EQ(!client.errors().empty(), c.complains) << c.what << ": " << client.errors();
  }
}

TEST_F(ProtocolTest, ErrorsCarryTheirCodes) {
  LspClient client(FOLIXA_LSP_BIN, sandbox_.dir());
  EXPECT_EQ(error_code(client.call("textDocument/hover", Json::object())), kServerNotInitialized);
  // Notifications before initialize are dropped: nothing comes back for this one.
  client.notify("textDocument/didOpen", Json::object());
  ASSERT_EQ(error_code(client.call("initialize", Json::array())), kInvalidParams);
  ASSERT_TRUE(client.initialize()["result"].contains("capabilities"));

  struct Case {
    const char* what;
    std::string body;
    int code;
    Json id;
  };
  const std::vector<Case> cases = {
      {"not JSON", "{\"jsonrpc\": \"2.0\", \"id\": 50,", kParseError, nullptr},
      {"not an object", "[1, 2]", kInvalidRequest, nullptr},
      {"no jsonrpc member", R"({"id": 51, "method": "shutdown"})", kInvalidRequest, 51},
      {"a method that is no string", R"({"jsonrpc": "2.0", "id": 52, "method": 7})",
       kInvalidRequest, 52},
      {"an unknown method", R"({"jsonrpc": "2.0", "id": "s-53", "method": "folixa/nada"})",
       kMethodNotFound, "s-53"},
      {"initialize again", R"({"jsonrpc": "2.0", "id": 54, "method": "initialize",
         "params": {"capabilities": {}}})",
       kInvalidRequest, 54},
  };
  for (const Case& c : cases) {
    client.send_raw(framed(c.body));
    const Json answer = client.wait_for(
        [&](const Json& message) { return message.contains("error") && message["id"] == c.id; });
    ASSERT_TRUE(answer.is_object()) << c.what;
    EXPECT_EQ(error_code(answer), c.code) << c.what;
    EXPECT_TRUE(answer["error"]["message"].is_string()) << c.what;
  }
  // An unknown notification is ignored, and the server goes on answering.
  client.notify("folixa/desconocida", Json::object());
  client.notify("$/setTrace", {{"value", "off"}});
  EXPECT_EQ(client.call("shutdown", nullptr)["result"], nullptr);
  EXPECT_EQ(error_code(client.call("textDocument/hover", Json::object())), kInvalidRequest);
  client.notify("exit", nullptr);
  EXPECT_EQ(client.wait_exit(), 0);
  for (const Json& message : client.received()) {
    EXPECT_FALSE(message.contains("id") && message["id"].is_null() && !message.contains("error"))
        << message.dump();
  }
}

TEST_F(ProtocolTest, ACancelledRequestIsAnsweredAsCancelled) {
  LspClient client(FOLIXA_LSP_BIN, sandbox_.dir());
  client.initialize();
  // The cancellation reaches the server before the request it names: the request is never
  // worked on.
  client.notify("$/cancelRequest", {{"id", 900}});
  client.send({{"jsonrpc", "2.0"}, {"id", 900}, {"method", "shutdown"}});
  EXPECT_EQ(error_code(client.response(900)), kRequestCancelled);
  // A cancellation of something already answered, or never asked, changes nothing.
  client.notify("$/cancelRequest", {{"id", 12345}});
  EXPECT_EQ(client.call("shutdown", nullptr)["result"], nullptr);
  client.notify("exit", nullptr);
  EXPECT_EQ(client.wait_exit(), 0);
}

TEST_F(ProtocolTest, ABrokenInputEndsTheServerWithALineOnStandardError) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::string good = framed(R"({"jsonrpc": "2.0", "id": 1, "method": "shutdown"})");
  const std::vector<Case> cases = {
      {"no Content-Length", "Content-Type: application/vscode-jsonrpc\r\n\r\n{}"},
      {"a length that is no number", "Content-Length: doce\r\n\r\n{}"},
      {"a negative length", "Content-Length: -5\r\n\r\n{}"},
      {"a length beyond 64 MiB", "Content-Length: 67108865\r\n\r\n{}"},
      {"a length beyond any number", "Content-Length: 99999999999999999999999\r\n\r\n"},
      {"a header line without a colon", "Content-Length 2\r\n\r\n{}"},
      {"the input ends inside the body", "Content-Length: 100\r\n\r\n{\"jsonrpc\""},
      {"the input ends inside the header", "Content-Len"},
      {"a header that never ends", std::string(20000, 'x')},
      {"a good message, then one cut short", good + "Content-Length: 10\r\n\r\n{"},
  };
  for (const Case& c : cases) {
    LspClient client(FOLIXA_LSP_BIN, sandbox_.dir());
    client.send_raw(c.bytes);
    client.close_input();
    EXPECT_EQ(client.wait_exit(), 1) << c.what;
    const std::string errors = client.errors();
    EXPECT_TRUE(errors.starts_with("folixa-lsp: ") && errors.ends_with("\n") &&
                errors.find('\n') == errors.size() - 1)
        << c.what << ": " << errors;
  }
}

TEST_F(ProtocolTest, AHeaderMayCarryOtherFieldsInAnyCase) {
  LspClient client(FOLIXA_LSP_BIN, sandbox_.dir());
  const std::string body =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}})";
  client.send_raw("content-type: application/vscode-jsonrpc; charset=utf-8\r\ncontent-length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_TRUE(client.response(1)["result"].contains("capabilities"));
  client.shutdown_and_exit();
  EXPECT_EQ(client.wait_exit(), 0);
}

TEST_F(ProtocolTest, CommandLine) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out_starts;
    std::string errors_start;
  };
  const std::vector<Case> cases = {
      {{"--version"}, 0, "folixa-lsp ", ""},
      {{"--help"}, 0, "uso: folixa-lsp", ""},
      {{"--tcp"}, 2, "", "folixa-lsp: opción desconocida: --tcp\nuso: folixa-lsp"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = sandbox_.run(FOLIXA_LSP_BIN, c.arguments, "true");
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_TRUE(outcome.console.starts_with(c.out_starts)) << outcome.console;
    EXPECT_TRUE(outcome.errors.starts_with(c.errors_start)) << outcome.errors;
  }
  // --stdio, which clients pass, is the server itself.
  const Outcome outcome = sandbox_.run(FOLIXA_LSP_BIN, {"--stdio"}, "true");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.console, "");
}

}  // namespace
}  // namespace folixa::test_support

// The protocol as LSP 3.17 and JSON-RPC 2.0 define it, driven over pipes: the lifecycle and
// its exit status, the error codes, cancellation, and an input that breaks.
#include "lsp/protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"
#include "lsp/lsp_client.h"
#include "lsp/session.h"

namespace folixa::test_support {
namespace {

// Drives the real server binary over pipes and checks its answers, its standard error and its exit
// status. A test starts one client, or one for each case where the case ends the process, sends
// messages through the client's helpers or hand-built bytes through send_raw, and picks each
// answer out by its id. The state of the session matters throughout: requests are refused before
// initialize and again after shutdown, so the order of the calls is part of what is tested. The
// cancellation bookkeeping is also tested alone, in this process.
constexpr int kServerNotInitialized = -32002;
constexpr int kRequestCancelled = -32800;

// A message body and the error it gets, with the id the error names.
struct ErrorCase {
  const char* what;
  std::string body;
  int code;
  // Null where the error can name no request: text that does not parse, a body that is no object,
  // a notification, or a response.
  Json id;
};

class ProtocolTest : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture for each test, so only the clients started within one test
  // share this folder.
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
  // The status depends on shutdown alone: 0 after it and 1 without it, whether exit or the end of
  // the input stops the server. Only an input that ends with no shutdown before it earns a
  // complaint; an early exit notification gives 1 in silence.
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
    // In the two cases that send no exit, this end of the input is what stops the server.
    client.close_input();
    EXPECT_EQ(client.wait_exit(), c.status) << c.what;
    // Read after the exit, when the server can add nothing more to its standard error.
    EXPECT_EQ(!client.errors().empty(), c.complains) << c.what << ": " << client.errors();
  }
}

TEST_F(ProtocolTest, ErrorsCarryTheirCodes) {
  LspClient client(FOLIXA_LSP_BIN, sandbox_.dir());
  EXPECT_EQ(error_code(client.call("textDocument/hover", Json::object())), kServerNotInitialized);
  // Notifications before initialize are dropped: nothing comes back for this one.
  client.notify("textDocument/didOpen", Json::object());
  // Params that are an array fail the request without starting the session: the initialize on the
  // next line must still succeed, where a second one after a success is refused, as a case below
  // shows.
  ASSERT_EQ(error_code(client.call("initialize", Json::array())), kInvalidParams);
  ASSERT_TRUE(client.initialize()["result"].contains("capabilities"));

  // The bodies are raw text because some of them could not be built as a Json value or by the
  // client's helpers. Ids that are numbers and strings both have to come back with their type
  // kept.
  const std::vector<ErrorCase> cases = {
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
  for (const ErrorCase& c : cases) {
    client.send_raw(framed(c.body));
    // The test for "error" has to come first: a notification from the server has no id, and
    // operator[] on a const object requires the key to be there.
    const Json answer = client.wait_for(
        [&](const Json& message) { return message.contains("error") && message["id"] == c.id; });
    // A wait that times out gives null, which the lines below could not index, so the test stops
    // here.
    ASSERT_TRUE(answer.is_object()) << c.what;
    EXPECT_EQ(error_code(answer), c.code) << c.what;
    EXPECT_TRUE(answer["error"]["message"].is_string()) << c.what;
  }
  // An unknown notification is ignored, and the server goes on answering.
  client.notify("folixa/desconocida", Json::object());
  client.notify("$/setTrace", {{"value", "off"}});
  EXPECT_EQ(client.call("shutdown", nullptr)["result"], nullptr);
  // Between shutdown and exit the process still answers, but a request now gets kInvalidRequest,
  // no longer the kServerNotInitialized of the start.
  EXPECT_EQ(error_code(client.call("textDocument/hover", Json::object())), kInvalidRequest);
  client.notify("exit", nullptr);
  EXPECT_EQ(client.wait_exit(), 0);
  // What is left in the inbox was claimed by no wait above. An answer with a null id and no error
  // would mean that the server had replied to a notification.
  for (const Json& message : client.received()) {
    EXPECT_FALSE(message.contains("id") && message["id"].is_null() && !message.contains("error"))
        << message.dump();
  }
}

TEST_F(ProtocolTest, ACancelledRequestIsAnsweredAsCancelled) {
  LspClient client(FOLIXA_LSP_BIN, sandbox_.dir());
  client.initialize();
  // A request waiting behind a long message, cancelled while it waits: it is never worked
  // on (were it, the server would be shut down).
  const Json open = {{"jsonrpc", "2.0"},
                     {"method", "textDocument/didOpen"},
                     {"params",
                      {{"textDocument",
                        {{"uri", "file://" + sandbox_.dir().string() + "/largo.txt"},
                         {"languageId", "folixa"},
                         {"version", 1},
                         {"text", std::string(32U << 20U, 'a')}}}}}};
  // All three messages go out in one piece, so the cancellation follows its request directly while
  // the server has the document to work through. Its text is 32 << 20 = 33,554,432 bytes, half of
  // the 64 MiB a body may have.
  client.send_raw(
      framed(open.dump()) + framed(R"({"jsonrpc": "2.0", "id": 900, "method": "shutdown"})") +
      framed(R"({"jsonrpc": "2.0", "method": "$/cancelRequest", "params": {"id": 900}})"));
  // The wait is longer than the usual 10 s because the large document comes first.
  EXPECT_EQ(error_code(client.response(900, 60s)), kRequestCancelled);
  // A cancellation of something already answered, or never asked, changes nothing: not
  // even a request that comes after it with that id.
  client.notify("$/cancelRequest", {{"id", 12345}});
  client.notify("$/cancelRequest", {{"id", 900}});
  client.send({{"jsonrpc", "2.0"}, {"id", 12345}, {"method", "folixa/nada"}});
  // This code also proves that the cancelled shutdown never ran: after a shutdown the answer would
  // be kInvalidRequest.
  EXPECT_EQ(error_code(client.response(12345)), kMethodNotFound);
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
  // 67108865 is 64 * 1024 * 1024 + 1, the smallest length that is too large. The 20000 letters
  // hold no line end, so that header could go on for ever. In the last case the whole message in
  // front does not change the outcome: the cut one after it still gives status 1.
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
    // Each case needs a server of its own, since a broken input ends the process: once the framing
    // is lost, nothing tells where the next message starts.
    LspClient client(FOLIXA_LSP_BIN, sandbox_.dir());
    client.send_raw(c.bytes);
    client.close_input();
    EXPECT_EQ(client.wait_exit(), 1) << c.what;
    const std::string errors = client.errors();
    // When the first newline is also the last byte, the output is exactly one line.
    EXPECT_TRUE(errors.starts_with("folixa-lsp: ") && errors.ends_with("\n") &&
                errors.find('\n') == errors.size() - 1)
        << c.what << ": " << errors;
  }
}

TEST_F(ProtocolTest, JsonNestedPastTheBoundIsRefused) {
  LspClient client(FOLIXA_LSP_BIN, sandbox_.dir());
  client.initialize();
  // Gives balanced arrays, one inside the other: 3 levels make "[[[]]]".
  const auto nested = [](std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
  };
  const std::string deep = nested(100000);
  // Depth is refused with kInvalidRequest, not as a parse error, and the refusal still names the
  // request, even when its id comes after the deep part. Text that is also cut short is a parse
  // error with a null id, although 72 can be read in it. At the bound, the message's own object is
  // one level, so params may hold kDeepestNesting - 1 more.
  const std::vector<ErrorCase> cases = {
      {"a request's params",
       R"({"jsonrpc":"2.0","id":70,"method":"textDocument/hover","params":)" + deep + "}",
       kInvalidRequest, 70},
      {"the id after the params",
       R"({"jsonrpc":"2.0","method":"folixa/nada","params":{"a":)" + deep + R"(},"id":"s-71"})",
       kInvalidRequest, "s-71"},
      {"the id before params that hold a scalar deep down",
       R"({"jsonrpc":"2.0","id":75,"method":"folixa/nada","params":)" + std::string(100000, '[') +
           "5" + std::string(100000, ']') + "}",
       kInvalidRequest, 75},
      {"a notification's params",
       R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":)" + deep + "}",
       kInvalidRequest, nullptr},
      // A response's id is one of the server's own: the refusal names none.
      {"a response's result", R"({"jsonrpc":"2.0","id":1,"result":)" + deep + "}", kInvalidRequest,
       nullptr},
      {"deep and cut short",
       R"({"jsonrpc":"2.0","id":72,"method":"x","params":)" + std::string(100000, '['), kParseError,
       nullptr},
      {"deep inside a string, which does not count",
       R"({"jsonrpc":"2.0","id":73,"method":"folixa/nada","params":[")" + deep + R"("]})",
       kMethodNotFound, 73},
      {"at the bound",
       R"({"jsonrpc":"2.0","id":74,"method":"folixa/nada","params":)" +
           nested(lsp::kDeepestNesting - 1) + "}",
       kMethodNotFound, 74},
  };
  // One server takes all the cases in turn, so each answer also shows that it survived the refusal
  // before.
  for (const ErrorCase& c : cases) {
    client.send_raw(framed(c.body));
    const Json answer = client.wait_for(
        [&](const Json& message) { return message.contains("error") && message["id"] == c.id; },
        30s);
    ASSERT_TRUE(answer.is_object()) << c.what;
    EXPECT_EQ(error_code(answer), c.code) << c.what;
  }
  client.shutdown_and_exit();
  EXPECT_EQ(client.wait_exit(), 0);
}

TEST(Cancellations, OnlyRequestsInProgressAreHeld) {
  lsp::Cancellations cancellations;
  // Cancelled before it came, or after it was answered: dropped, and nothing held.
  cancellations.cancel(7);
  EXPECT_EQ(cancellations.held(), 0U);
  cancellations.begin(7);
  EXPECT_FALSE(cancellations.cancelled(7));
  cancellations.cancel(7);
  // Ids are compared with their type, so this one matches nothing in progress and is dropped.
  cancellations.cancel("7");  // another id: a string
  EXPECT_TRUE(cancellations.cancelled(7));
  EXPECT_FALSE(cancellations.cancelled("7"));
  cancellations.forget(7);
  // Ids come from the client, so cancelling unknown ones must not make the store grow, however
  // many arrive. 7 is among them, and is unknown again since the forget above.
  for (int id = 0; id < 300000; ++id) cancellations.cancel(id);
  EXPECT_EQ(cancellations.held(), 0U);
  // The same id twice in progress is held until both are answered.
  cancellations.begin(8);
  cancellations.begin(8);
  cancellations.forget(8);
  // The two begins are counted: the first forget leaves one request in progress, and only the
  // second empties the store.
  EXPECT_EQ(cancellations.held(), 1U);
  cancellations.forget(8);
  EXPECT_EQ(cancellations.held(), 0U);
}

TEST_F(ProtocolTest, AHeaderMayCarryOtherFieldsInAnyCase) {
  LspClient client(FOLIXA_LSP_BIN, sandbox_.dir());
  const std::string body =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}})";
  // Written by hand to have the field names in lower case and another field before the length,
  // which counts the bytes of the body alone.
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
  // Usage that was asked for goes to the console with status 0; after an unknown option it goes to
  // standard error, below the line that names the option, with status 2.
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
  // An option it did not know would give 2; 1 is the status of an input that ends without
  // shutdown.
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.console, "");
}

}  // namespace
}  // namespace folixa::test_support

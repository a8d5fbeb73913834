// A scripted LSP client: starts folixa-lsp in a folder with its standard streams on pipes,
// sends messages and waits, with a time limit, for what the server says.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace folixa::test_support {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// The error codes of JSON-RPC 2.0 that the tests expect.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;

// A message's body with its LSP header, as the server reads it.
std::string framed(const std::string& body);
// The code of a response's error; 0 for a result.
int error_code(const Json& response);
// The params of a request about a position in a document (a line and a character, which
// hostile tests give of any JSON type).
Json at(const std::string& uri, const Json& line, const Json& character);

class LspClient {
 public:
  // Starts `program` in `folder`, with `environment` ("NAME=value") added, and under an
  // address-space limit of `address_space` bytes when that is not 0.
  LspClient(const std::string& program, const std::filesystem::path& folder,
            const std::vector<std::string>& environment = {}, std::uint64_t address_space = 0);
  LspClient(const LspClient&) = delete;
  LspClient& operator=(const LspClient&) = delete;
  ~LspClient();

  void send_raw(const std::string& bytes);
  void send(const Json& message);
  // Sends a request and returns its id.
  Json request(const std::string& method, const Json& params);
  void notify(const std::string& method, const Json& params);
  // Requests and waits for the answer; the whole response.
  Json call(const std::string& method, const Json& params, std::chrono::milliseconds limit = 10s);

  // The response to `id`; null JSON when none comes within `limit`.
  Json response(const Json& id, std::chrono::milliseconds limit = 10s);
  // The next message from the server that `wanted` accepts, taken out of what has arrived;
  // null JSON when none comes within `limit`.
  Json wait_for(const std::function<bool(const Json&)>& wanted,
                std::chrono::milliseconds limit = 10s);
  // The diagnostics published for `uri`, the first such notification that `wanted`
  // accepts.
  Json diagnostics(
      const std::string& uri,
      const std::function<bool(const Json&)>& wanted = [](const Json&) { return true; },
      std::chrono::milliseconds limit = 10s);
  // Every message that has arrived so far, in order, those already taken left out.
  std::vector<Json> received(std::chrono::milliseconds settle = 0ms);

  // initialize with `capabilities` and `options` as initializationOptions, then
  // initialized.
  Json initialize(const Json& capabilities = Json::object(), const Json& options = nullptr);
  void shutdown_and_exit();

  void close_input();
  // The exit status, after waiting at most `limit` (then the server is killed and -1 is
  // returned).
  int wait_exit(std::chrono::milliseconds limit = 10s);
  // The server's peak resident size so far, in KiB (VmHWM).
  [[nodiscard]] std::uint64_t peak_memory_kb() const;
  // Everything the server wrote on standard error.
  [[nodiscard]] std::string errors() const;
  // Bytes the server wrote that were no whole message.
  [[nodiscard]] const std::string& leftover() const { return buffer_; }

  [[nodiscard]] std::string uri(const std::string& name) const;

 private:
  // Reads what has arrived, waiting at most `limit` for something; false at the end.
  bool pump(std::chrono::milliseconds limit);

  std::filesystem::path folder_;
  std::filesystem::path errors_path_;
  pid_t pid_ = -1;
  int to_server_ = -1;
  int from_server_ = -1;
  int next_id_ = 1;
  std::string buffer_;
  std::deque<Json> inbox_;
  bool ended_ = false;
  std::optional<int> status_;
};

}  // namespace folixa::test_support

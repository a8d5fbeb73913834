// How a request can fail, by the codes of JSON-RPC 2.0 and LSP 3.17: what a feature throws
// when it cannot answer, and the dispatcher turns into the error response.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace folixa::lsp {

enum class ErrorCode : std::int32_t {
  kParseError = -32700,
  kInvalidRequest = -32600,
  kMethodNotFound = -32601,
  kInvalidParams = -32602,
  kInternalError = -32603,
  kServerNotInitialized = -32002,
  kRequestFailed = -32803,
  kRequestCancelled = -32800,
  kContentModified = -32801,
};

class ResponseError : public std::runtime_error {
 public:
  ResponseError(ErrorCode code, std::string_view message)
      : std::runtime_error(std::string(message)), code_(code) {}
  [[nodiscard]] ErrorCode code() const { return code_; }

 private:
  ErrorCode code_;
};

}  // namespace folixa::lsp

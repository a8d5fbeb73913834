// JSON-RPC 2.0 as LSP 3.17 uses it: what a message is, and the replies the server makes.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "lsp/errors.h"

namespace folixa::lsp {

using Json = nlohmann::json;

// What a message is, as JSON-RPC 2.0 tells them apart.
enum class MessageKind : std::uint8_t {
  kRequest,       // "method" and "id"
  kNotification,  // "method" and no "id"
  kResponse,      // "id" and "result" or "error": the reply to a request of the server's
  kInvalid,       // none of these: answered with InvalidRequest
};

// NOLINTNEXTLINE(bugprone-exception-escape): moving a Json does not throw
struct Message {
  MessageKind kind = MessageKind::kInvalid;
  Json id;  // null when there is none
  std::string method;
  // A request's or notification's parameters, a response's result; null when absent (and
  // after an error response).
  Json params;
};

// Reads a message's kind and parts, moving them out of `body`: nothing of a message is
// ever copied.
Message classify(Json body);

// JSON nested deeper than this is refused before it is parsed: LSP 3.17's messages nest a
// dozen levels, settings a few more, and copying, comparing or printing a value recurses
// once a level, so a deeper one could end the server for want of stack.
inline constexpr std::size_t kDeepestNesting = 256;

// The body of a frame, parsed; or the error response it gets: -32700 when it is not JSON,
// -32600 (with its id, when one can be read) when it nests past kDeepestNesting.
struct ParsedBody {
  Json body;  // discarded when `error` is set
  std::optional<Json> error;
};
ParsedBody parse_body(std::string_view text);

Json result_message(const Json& id, Json result);
Json error_message(const Json& id, ErrorCode code, std::string_view text);
Json notification_message(std::string_view method, Json params);
Json request_message(const Json& id, std::string_view method, Json params);

// The text of a message as it goes out. Strings are valid UTF-8 by the time they get here
// (positions.h makes them so); should one slip through, its bad bytes are replaced rather
// than the message lost.
std::string serialize(const Json& message);

// Parameters, read or refused with InvalidParams naming what is wrong.
const Json& member(const Json& object, std::string_view name);
std::string string_member(const Json& object, std::string_view name);
std::int64_t integer_member(const Json& object, std::string_view name);
std::uint32_t position_number(const Json& object, std::string_view name);
const Json* optional_member(const Json& object, std::string_view name);

}  // namespace folixa::lsp

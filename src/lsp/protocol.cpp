#include "lsp/protocol.h"

#include <limits>
#include <utility>

#include "lsp/messages.h"

namespace folixa::lsp {

namespace {

bool is_id(const Json& id) {
  return id.is_string() || id.is_number_integer();
}

}  // namespace

Message classify(Json body) {
  Message message;
  if (!body.is_object()) {
    message.body = std::move(body);
    return message;
  }
  const auto version = body.find("jsonrpc");
  const auto id = body.find("id");
  const auto method = body.find("method");
  const bool has_id = id != body.end() && is_id(*id);
  if (has_id) message.id = *id;
  if (version == body.end() || *version != "2.0" ||
      (id != body.end() && !is_id(*id) && !id->is_null())) {
    message.body = std::move(body);
    return message;
  }
  if (method != body.end()) {
    if (!method->is_string()) {
      message.body = std::move(body);
      return message;
    }
    message.method = method->get<std::string>();
    message.kind = has_id ? MessageKind::kRequest : MessageKind::kNotification;
    // A null "params" is taken as none, as lenient clients send it.
    if (const auto params = body.find("params"); params != body.end() && !params->is_null()) {
      if (!params->is_object() && !params->is_array()) {
        message.kind = MessageKind::kInvalid;
      } else {
        message.params = *params;
      }
    }
  } else if (id != body.end() && (body.contains("result") || body.contains("error"))) {
    message.kind = MessageKind::kResponse;
  }
  message.body = std::move(body);
  return message;
}

Json result_message(const Json& id, Json result) {
  return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

Json error_message(const Json& id, ErrorCode code, std::string_view text) {
  return Json{{"jsonrpc", "2.0"},
              {"id", id},
              {"error", {{"code", static_cast<std::int32_t>(code)}, {"message", text}}}};
}

Json notification_message(std::string_view method, Json params) {
  Json message{{"jsonrpc", "2.0"}, {"method", method}};
  if (!params.is_null()) message["params"] = std::move(params);
  return message;
}

Json request_message(const Json& id, std::string_view method, Json params) {
  Json message{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  if (!params.is_null()) message["params"] = std::move(params);
  return message;
}

std::string serialize(const Json& message) {
  return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

const Json& member(const Json& object, std::string_view name) {
  if (object.is_object()) {
    if (const auto found = object.find(name); found != object.end()) return *found;
  }
  throw ResponseError(ErrorCode::kInvalidParams, messages::missing_member(name));
}

const Json* optional_member(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found == object.end() || found->is_null() ? nullptr : &*found;
}

std::string string_member(const Json& object, std::string_view name) {
  const Json& value = member(object, name);
  if (!value.is_string()) {
    throw ResponseError(ErrorCode::kInvalidParams, messages::wrong_member(name, "string"));
  }
  return value.get<std::string>();
}

std::int64_t integer_member(const Json& object, std::string_view name) {
  const Json& value = member(object, name);
  if (!value.is_number_integer()) {
    throw ResponseError(ErrorCode::kInvalidParams, messages::wrong_member(name, "integer"));
  }
  return value.get<std::int64_t>();
}

std::uint32_t position_number(const Json& object, std::string_view name) {
  const Json& value = member(object, name);
  if (!value.is_number_integer() || value.get<std::int64_t>() < 0 ||
      value.get<std::int64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    throw ResponseError(ErrorCode::kInvalidParams, messages::wrong_member(name, "uinteger"));
  }
  return value.get<std::uint32_t>();
}

}  // namespace folixa::lsp

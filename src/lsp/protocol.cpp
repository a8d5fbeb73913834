/*
 * Turns the text of a frame into a Message and builds the JSON that goes back. A body passes
 * through parse_body first, which yields either a parsed value or a ready error response; classify
 * then takes that value apart. The message builders and serialize serve the way out. The member
 * readers at the end are for handlers: all but optional_member throw ResponseError on a bad
 * parameter and leave it to the caller to make a reply or a log line of it.
 */
#include "lsp/protocol.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "lsp/messages.h"

namespace folixa::lsp {

namespace {

bool is_id(const Json& id) {
  return id.is_string() || id.is_number_integer();
}

// How deeply the arrays and objects of `text` nest, read byte by byte without parsing
// (strings skipped), counting stopped once past `limit`.
std::size_t nesting_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (in_string) {
      if (c == '\\') {
        // The escaped character is passed over too, so the quote in \" does not end the string.
        ++at;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      // Past the limit the exact depth no longer matters: with a limit of 256 the scan ends here
      // with 257.
      if (deepest > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The test for depth > 0 keeps a stray closing bracket from wrapping the unsigned count;
      // whether brackets match is left to the parser.
      --depth;
    }
  }
  return deepest;
}

// Reads a message that nests too deep without building it (nlohmann's SAX parser keeps
// its own stack): whether it is JSON at all, and the id it carries at its top.
// NOLINTNEXTLINE(bugprone-exception-escape): copying a scalar id throws only bad_alloc
class IdFinder final : public nlohmann::json_sax<Json> {
 public:
  // Even scalars that cannot be an id go through value(), so that id_next_ is cleared once its
  // member has been read.
  bool null() override { return value(nullptr); }
  bool boolean(bool flag) override { return value(flag); }
  bool number_integer(number_integer_t number) override { return value(number); }
  bool number_unsigned(number_unsigned_t number) override { return value(number); }
  bool number_float(number_float_t /*number*/, const string_t& /*text*/) override {
    return value(nullptr);
  }
  bool string(string_t& text) override { return value(text); }
  bool binary(binary_t& /*bytes*/) override { return value(nullptr); }
  bool start_object(std::size_t /*size*/) override { return open(); }
  bool key(string_t& name) override {
    // Keys at depth 1 belong to the outermost object, so an "id" inside params or inside the
    // objects of an array is not taken.
    id_next_ = depth_ == 1 && name == "id";
    has_method_ = has_method_ || (depth_ == 1 && name == "method");
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t /*size*/) override { return open(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& /*error*/) override {
    return false;
  }
  // The id of a request; a response's id is another request's, the server's own.
  [[nodiscard]] Json id() const { return has_method_ ? id_ : Json(); }

 private:
  bool value(const Json& scalar) {
    if (id_next_ && is_id(scalar)) id_ = scalar;
    id_next_ = false;
    return true;
  }
  bool open() {
    // An array or object as the id clears the flag, or the 7 in {"id": [7]} would be taken for it.
    id_next_ = false;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  std::size_t depth_ = 0;
  bool id_next_ = false;
  bool has_method_ = false;
  Json id_;
};

}  // namespace

ParsedBody parse_body(std::string_view text) {
  if (nesting_depth(text, kDeepestNesting) > kDeepestNesting) {
    IdFinder finder;
    // nesting_depth counts brackets without checking syntax, so broken text can get here too; it
    // is answered as a parse error with a null id.
    if (!Json::sax_parse(text, &finder)) {
      return {Json(), error_message(nullptr, ErrorCode::kParseError, messages::kParseError)};
    }
    return {Json(), error_message(finder.id(), ErrorCode::kInvalidRequest,
                                  messages::too_deep(kDeepestNesting))};
  }
  Json body = Json::parse(text, nullptr, false);
  if (body.is_discarded()) {
    return {Json(), error_message(nullptr, ErrorCode::kParseError, messages::kParseError)};
  }
  return {std::move(body), std::nullopt};
}

Message classify(Json body) {
  Message message;
  if (!body.is_object()) return message;
  const auto version = body.find("jsonrpc");
  const auto id = body.find("id");
  const auto method = body.find("method");
  const bool has_id = id != body.end() && is_id(*id);
  // Moved out before the checks below, so that the reply to an invalid message can still carry its
  // id.
  if (has_id) message.id = std::move(*id);
  // An id that is neither usable nor null makes the message invalid: 1.5 is refused, while a null
  // id passes and leaves a message with a method a notification.
  if (version == body.end() || *version != "2.0" ||
      (id != body.end() && !has_id && !id->is_null())) {
    return message;
  }
  if (method != body.end()) {
    if (!method->is_string()) return message;
    message.method = std::move(method->get_ref<std::string&>());
    message.kind = has_id ? MessageKind::kRequest : MessageKind::kNotification;
    // A null "params" is taken as none, as lenient clients send it.
    if (const auto params = body.find("params"); params != body.end() && !params->is_null()) {
      if (!params->is_object() && !params->is_array()) {
        message.kind = MessageKind::kInvalid;
      } else {
        message.params = std::move(*params);
      }
    }
  } else if (id != body.end()) {
    const auto result = body.find("result");
    if (result != body.end() || body.contains("error")) {
      message.kind = MessageKind::kResponse;
      if (result != body.end()) message.params = std::move(*result);
    }
  }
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
  // JSON-RPC allows only an object or an array as params, so null means leaving the member out.
  if (!params.is_null()) message["params"] = std::move(params);
  return message;
}

Json request_message(const Json& id, std::string_view method, Json params) {
  Json message{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  if (!params.is_null()) message["params"] = std::move(params);
  return message;
}

std::string serialize(const Json& message) {
  // -1 gives one line without indentation, and false leaves non-ASCII characters unescaped. The
  // default error handler would throw on an invalid byte.
  return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The reference points into `object`, which must outlive it. A member that is present but null is
// returned, not refused.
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
  // The type is tested first because get() throws on a string. 4294967295 passes and 4294967296
  // does not; an unsigned value beyond the int64 range turns negative in the conversion and is
  // refused too.
  if (!value.is_number_integer() || value.get<std::int64_t>() < 0 ||
      value.get<std::int64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    throw ResponseError(ErrorCode::kInvalidParams, messages::wrong_member(name, "uinteger"));
  }
  return value.get<std::uint32_t>();
}

}  // namespace folixa::lsp

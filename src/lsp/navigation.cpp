// Going to definitions, finding references, renaming a macro.
#include <map>
#include <string>
#include <vector>

#include "lsp/features.h"
#include "lsp/messages.h"
#include "lsp/uri.h"
#include "lsp/workspace.h"
#include "textio/files.h"
#include "textio/text_reader.h"

namespace folixa::lsp {

namespace {

// Every definition named `name`, in file order.
std::vector<std::size_t> definitions_named(const MacroFile& file, std::string_view name) {
  std::vector<std::size_t> found;
  for (std::uint32_t index = file.lista.first_named(name); index != ListaMacros::kNone;
       index = file.lista.next_same_name(index)) {
    found.push_back(index);
  }
  return found;
}

// The macro a request is about: the name under the position when it names a macro.
struct MacroTarget {
  Subject subject;
  Target target;
  std::string name;
  Resolution resolution;

  // On a definition, or on an invocation of a macro.
  [[nodiscard]] bool on_macro() const {
    return target.definition != std::string::npos ||
           (target.invocation && resolution.kind == Resolution::Kind::kMacros);
  }
};

MacroTarget macro_target(Features& features, const Json& params) {
  MacroTarget result{features.subject(params), {}, {}, {}};
  const Encoding encoding = features.session().client.encoding;
  result.target = target_at(result.subject, read_offset_at(result.subject, params, encoding));
  if (result.target.invocation.has_value() && result.target.invocation->malformed) {
    result.target.invocation.reset();
  }
  result.name = std::string(name_of(result.subject, result.target));
  if (result.subject.macros &&
      (result.target.invocation || result.target.definition != std::string::npos)) {
    result.resolution = classify(result.subject.macros->lista, result.name);
  }
  return result;
}

struct Occurrence {
  std::string uri;
  Range range;
};

// Every invocation of `name` that reaches a macro: in the pages that use the macro file and
// in its bodies.
std::vector<Occurrence> invocations_of(Features& features, const MacroFile& file,
                                       std::string_view name, const RequestContext& context) {
  const Encoding encoding = features.session().client.encoding;
  std::vector<Occurrence> found;
  const auto named = [&](std::string_view text, const InvocationSpan& invocation) {
    return !invocation.malformed &&
           text.substr(invocation.name.begin, invocation.name.end - invocation.name.begin) == name;
  };
  for (const auto& page : features.pages_using(file.path, context)) {
    for (const InvocationSpan& invocation : page->invocations()) {
      if (named(page->text().read, invocation)) {
        found.push_back(
            {page->uri(), page->range(invocation.name.begin, invocation.name.end, encoding)});
      }
    }
  }
  const std::string uri = features.uri_for(file.path);
  for (const auto& body : file.bodies) {
    for (const InvocationSpan& invocation : body) {
      if (named(*file.loaded.text, invocation)) {
        found.push_back({uri, file.range(invocation.name.begin, invocation.name.end, encoding)});
      }
    }
  }
  return found;
}

Json definition_locations(Features& features, const MacroFile& file, std::string_view name) {
  const Encoding encoding = features.session().client.encoding;
  Json locations = Json::array();
  const std::string uri = features.uri_for(file.path);
  for (const std::size_t index : definitions_named(file, name)) {
    const Span span = file.name_span(index);
    locations.push_back(location_json(uri, file.range(span.begin, span.end, encoding)));
  }
  return locations;
}

// Why a new name cannot be given to a macro; empty when it can.
std::string refusal(std::string_view name) {
  if (name.empty()) return std::string(messages::kRenameEmpty);
  if (name.size() >= kNameLimit) return messages::rename_too_long(kNameLimit);
  for (const char byte : name) {
    // Besides what ends a name, an "@" would start another invocation, and a CR or a Ctrl-Z
    // would be read out of the file.
    if (ends_name(byte) || byte == '@' || byte == kCarriageReturn || byte == kEndOfText) {
      return messages::rename_breaking_byte(byte);
    }
  }
  switch (classify_builtin(name).kind) {
    case Resolution::Kind::kFecha:
    case Resolution::Kind::kFichero:
      return messages::rename_directive(name);
    case Resolution::Kind::kReference:
      // A macro of such a name would take the place of that reference in every body.
      return messages::rename_reference(name);
    case Resolution::Kind::kMacros:
    case Resolution::Kind::kReferenceBelowOne:
    case Resolution::Kind::kEcho:
      break;
  }
  return {};
}

}  // namespace

Json definition(Features& features, const Json& params) {
  const MacroTarget found = macro_target(features, params);
  if (!found.subject.macros) return nullptr;
  const MacroFile& file = *found.subject.macros;
  const Encoding encoding = features.session().client.encoding;
  if (found.target.definition != std::string::npos) {
    return definition_locations(features, file, found.name);
  }
  if (!found.target.invocation) return nullptr;
  switch (found.resolution.kind) {
    case Resolution::Kind::kMacros:
      return definition_locations(features, file, found.name);
    case Resolution::Kind::kFichero: {
      if (!found.target.invocation->has_list) return nullptr;
      const std::string path = absolute_path(
          included_by(found.subject.page ? std::string_view(found.subject.page->text().read)
                                         : std::string_view(*file.loaded.text),
                      *found.target.invocation),
          found.subject.folder);
      const std::optional<FileStatus> status = status_of(path);
      if (!status || !status->regular) return nullptr;
      return Json::array({location_json(features.uri_for(path), {})});
    }
    case Resolution::Kind::kReference: {
      if (found.target.body == std::string::npos) return nullptr;
      const MacroPlace& place = file.place(found.target.body);
      const auto line = static_cast<std::size_t>(
          place.pars_line != MacroPlace::kNoLine ? place.pars_line : place.start_line);
      return Json::array({location_json(features.uri_for(file.path),
                                        file.range(line, file.line_end(line), encoding))});
    }
    case Resolution::Kind::kFecha:
    case Resolution::Kind::kReferenceBelowOne:
    case Resolution::Kind::kEcho:
      break;
  }
  return nullptr;
}

Json references(Features& features, const Json& params, const RequestContext& context) {
  const MacroTarget found = macro_target(features, params);
  if (!found.subject.macros || !found.on_macro()) return Json::array();
  Json locations = Json::array();
  const Json* context_member = optional_member(params, "context");
  if (context_member != nullptr && context_member->value("includeDeclaration", false)) {
    locations = definition_locations(features, *found.subject.macros, found.name);
  }
  for (const Occurrence& occurrence :
       invocations_of(features, *found.subject.macros, found.name, context)) {
    locations.push_back(location_json(occurrence.uri, occurrence.range));
  }
  return locations;
}

Json prepare_rename(Features& features, const Json& params) {
  const MacroTarget found = macro_target(features, params);
  const Encoding encoding = features.session().client.encoding;
  if (found.target.definition != std::string::npos) {
    const Span span = found.subject.macros->name_span(found.target.definition);
    return {{"range", range_json(found.subject.macros->range(span.begin, span.end, encoding))},
            {"placeholder", to_utf8(found.name)}};
  }
  if (!found.target.invocation) {
    throw ResponseError(ErrorCode::kRequestFailed, messages::kRenameNothing);
  }
  if (found.resolution.kind != Resolution::Kind::kMacros) {
    throw ResponseError(ErrorCode::kRequestFailed,
                        messages::rename_not_a_macro(to_utf8(found.name)));
  }
  const InvocationSpan& invocation = *found.target.invocation;
  const Range range =
      found.subject.page
          ? found.subject.page->range(invocation.name.begin, invocation.name.end, encoding)
          : found.subject.macros->range(invocation.name.begin, invocation.name.end, encoding);
  return {{"range", range_json(range)}, {"placeholder", to_utf8(found.name)}};
}

Json rename(Features& features, const Json& params, const RequestContext& context) {
  const std::string new_name = string_member(params, "newName");
  const MacroTarget found = macro_target(features, params);
  if (!found.subject.macros || !found.on_macro()) {
    throw ResponseError(ErrorCode::kRequestFailed, messages::kRenameNothing);
  }
  if (const std::string why = refusal(new_name); !why.empty()) {
    throw ResponseError(ErrorCode::kRequestFailed, why);
  }
  const MacroFile& file = *found.subject.macros;
  std::map<std::string, Json> edits;
  const auto edit = [&](const std::string& uri, const Range& range) {
    auto& list = edits[uri];
    if (list.is_null()) list = Json::array();
    list.push_back({{"range", range_json(range)}, {"newText", new_name}});
  };
  const Encoding encoding = features.session().client.encoding;
  const std::string macro_uri = features.uri_for(file.path);
  for (const std::size_t index : definitions_named(file, found.name)) {
    const Span span = file.name_span(index);
    edit(macro_uri, file.range(span.begin, span.end, encoding));
  }
  for (const Occurrence& occurrence : invocations_of(features, file, found.name, context)) {
    edit(occurrence.uri, occurrence.range);
  }
  Json changes = Json::object();
  for (auto& [uri, list] : edits) changes[uri] = std::move(list);
  return {{"changes", std::move(changes)}};
}

}  // namespace folixa::lsp

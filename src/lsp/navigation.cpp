// Going to definitions, finding references, renaming a macro.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "expander/directives.h"
#include "lsp/errors.h"
#include "lsp/features.h"
#include "lsp/messages.h"
#include "lsp/uri.h"
#include "lsp/workspace.h"
#include "textio/text_reader.h"

namespace folixa::lsp {

namespace {

// Every definition named `name`, in file order.
std::vector<std::size_t> definitions_named(const MacroFile& file, std::string_view name) {
  // Follows the list's chain of equal names from the first to kNone. A name defined twice gives
  // both indices, and an undefined one gives an empty vector.
  std::vector<std::size_t> found;
  for (std::uint32_t index = file.lista.first_named(name); index != ListaMacros::kNone;
       index = file.lista.next_same_name(index)) {
    found.push_back(index);
  }
  return found;
}

// The macro a request is about: the name under the position when it names a macro.
struct MacroTarget {
  // Kept beside the target because the invocation's name is a view into this subject's text:
  // prepare_rename subtracts the two pointers to get an offset.
  Subject subject;
  Target target;
  // The name's bytes as the document holds them. They are compared as they are and go through
  // to_utf8 only when shown to the user.
  std::string name;
  Resolution resolution;

  [[nodiscard]] const Invocation* invocation() const { return target.invocation(); }
  // On a definition, or on an invocation of a macro.
  [[nodiscard]] bool on_macro() const {
    // A definition counts without looking at its resolution; an invocation counts only if it
    // resolved to a macro, which leaves out directives, references and echoes.
    return target.definition != std::string::npos ||
           (invocation() != nullptr && resolution.kind == Resolution::Kind::kMacros);
  }
};

MacroTarget macro_target(Features& features, const TextPosition& at) {
  // The subject has to be filled first, because the position, the target and the name are all
  // worked out from it.
  MacroTarget result{features.subject(at.uri), {}, {}, {}};
  const Encoding encoding = features.site().client.encoding;
  result.target = target_at(result.subject, result.subject.read_offset(at.position, encoding));
  // A malformed invocation names nothing.
  if (result.target.element != nullptr && result.invocation() == nullptr) {
    // Dropped before name_of runs, so that the text of a malformed invocation is not taken for a
    // macro's name.
    result.target.element = nullptr;
  }
  result.name = std::string(name_of(result.subject, result.target));
  if (result.invocation() != nullptr) {
    // An invocation already carries the resolution its analysis gave it; a definition has none, so
    // its name is classified against the macro list below.
    result.resolution = result.target.element->resolution;
  } else if (result.target.definition != std::string::npos) {
    result.resolution = classify(result.subject.macros->lista, result.name);
  }
  return result;
}

// Every invocation of `name` that reaches a macro: in the pages that use the macro file and
// in its bodies.
std::vector<Location> invocations_of(Features& features,
                                     const std::shared_ptr<const MacroFile>& file,
                                     std::string_view name, const RequestContext& context) {
  const Encoding encoding = features.site().client.encoding;
  std::vector<Location> found;
  // Compares names only, byte for byte, and does not look at the resolution. This holds because
  // references and rename call it only after on_macro has confirmed that the name is a macro's.
  const auto named = [&](const Element& element) {
    return element.kind == Element::Kind::kInvocation && element.invocation.nombre == name;
  };
  for (const auto& page : features.pages_using(file, context)) {
    page->each_element([&](const Element& element) {
      if (!named(element)) return;
      const std::string_view nombre = element.invocation.nombre;
      // Covers the name alone, without the "@", so that a rename can replace the range as it is.
      found.push_back(
          {page->uri(), page->range(nombre.data(), nombre.data() + nombre.size(), encoding)});
    });
  }
  const std::string uri = features.uri_for(file->path);
  for (const AnalysedText& body : file->bodies) {
    for (const Element& element : body.elements) {
      if (!named(element)) continue;
      // Bodies give pointers while the macro file's range takes offsets, so the start is
      // converted. Adding name.size() is right because named() has just required equal names.
      const std::size_t begin = file->offset_of(element.invocation.nombre.data());
      found.push_back({uri, file->range(begin, begin + name.size(), encoding)});
    }
  }
  return found;
}

// One location for each definition of the name, covering just the name; the editor lets the user
// choose when there are several.
std::vector<Location> definition_locations(Features& features, const MacroFile& file,
                                           std::string_view name) {
  const Encoding encoding = features.site().client.encoding;
  std::vector<Location> locations;
  const std::string uri = features.uri_for(file.path);
  for (const std::size_t index : definitions_named(file, name)) {
    const Span span = file.name_span(index);
    locations.push_back({uri, file.range(span.begin, span.end, encoding)});
  }
  return locations;
}

// Why a new name cannot be given to a macro; empty when it can.
std::string refusal(std::string_view name) {
  // The checks run from the form of the name to its meaning: first whether an invocation could
  // reach it, then whether it would hide something built in.
  const NameCheck check = name_defect(name);
  switch (check.defect) {
    case NameDefect::kNone:
      break;
    case NameDefect::kEmpty:
      return std::string(messages::kRenameEmpty);
    case NameDefect::kBreaks:
      return messages::rename_breaking_byte(check.byte);
    case NameDefect::kTooLong:
      return messages::rename_too_long(kNameLimit);
    case NameDefect::kLeadingAt:
      return std::string(messages::kRenameLeadingAt);
  }
  // Written into a page or the macro file, a CR or a Ctrl-Z would be read out of it again.
  for (const char byte : name) {
    if (byte == kCarriageReturn || byte == kEndOfText) return messages::rename_breaking_byte(byte);
  }
  // Asks about built-in names only, without the macro list. "par1" is refused as a reference,
  // while a reference below one names no value and so passes.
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

std::optional<std::vector<Location>> definition(Features& features, const TextPosition& at) {
  const MacroTarget found = macro_target(features, at);
  // Without a macro file there is no answer of any kind, not even for a file that "@fichero"
  // names.
  if (!found.subject.macros) return std::nullopt;
  const MacroFile& file = *found.subject.macros;
  const Encoding encoding = features.site().client.encoding;
  // From a definition the answer is every definition of that name, not just the one under the
  // cursor.
  if (found.target.definition != std::string::npos) {
    return definition_locations(features, file, found.name);
  }
  const Invocation* const invocation = found.invocation();
  if (invocation == nullptr) return std::nullopt;
  switch (found.resolution.kind) {
    case Resolution::Kind::kMacros:
      return definition_locations(features, file, found.name);
    case Resolution::Kind::kFichero: {
      if (invocation->valores == nullptr) return std::nullopt;
      // A relative name is resolved against the subject's folder. If the path is not a regular
      // file, a folder for example, the request has no answer.
      const std::string path =
          absolute_path(std::string(included_name(invocation->valores)), found.subject.folder);
      if (!std::filesystem::is_regular_file(path)) return std::nullopt;
      return std::vector<Location>{{features.uri_for(path), {}}};
    }
    case Resolution::Kind::kReference: {
      // A reference on a page belongs to no body, so there is no definition to go to.
      if (found.target.body == std::string::npos) return std::nullopt;
      const MacroPlace& place = file.place(found.target.body);
      // Goes to the line that declares the parameters if the definition has one, otherwise to the
      // line where it starts.
      const auto line = static_cast<std::size_t>(
          place.pars_line != MacroPlace::kNoLine ? place.pars_line : place.start_line);
      return std::vector<Location>{
          {features.uri_for(file.path), file.range(line, file.line_end(line), encoding)}};
    }
    case Resolution::Kind::kFecha:
    case Resolution::Kind::kReferenceBelowOne:
    case Resolution::Kind::kEcho:
      break;
  }
  return std::nullopt;
}

std::vector<Location> references(Features& features, const ReferenceParams& params,
                                 const RequestContext& context) {
  const MacroTarget found = macro_target(features, params.at);
  // Anything that is not a macro gives an empty list; rename answers the same case with an error.
  if (!found.subject.macros || !found.on_macro()) return {};
  std::vector<Location> locations;
  if (params.include_declaration) {
    // Definitions come first, then the invocations on pages, then those in bodies.
    locations = definition_locations(features, *found.subject.macros, found.name);
  }
  for (Location& location : invocations_of(features, found.subject.macros, found.name, context)) {
    locations.push_back(std::move(location));
  }
  return locations;
}

PreparedRename prepare_rename(Features& features, const TextPosition& at) {
  const MacroTarget found = macro_target(features, at);
  const Encoding encoding = features.site().client.encoding;
  // On a definition the name's span comes from the macro file. Below, on an invocation, it comes
  // from the invocation's own view.
  if (found.target.definition != std::string::npos) {
    const Span span = found.subject.macros->name_span(found.target.definition);
    return {found.subject.macros->range(span.begin, span.end, encoding), to_utf8(found.name)};
  }
  const Invocation* const invocation = found.invocation();
  if (invocation == nullptr) {
    throw ResponseError(ErrorCode::kRequestFailed, messages::kRenameNothing);
  }
  if (found.resolution.kind != Resolution::Kind::kMacros) {
    throw ResponseError(ErrorCode::kRequestFailed,
                        messages::rename_not_a_macro(to_utf8(found.name)));
  }
  const std::string_view text = found.subject.read_text();
  // The name is a view into the read text, so the difference of the pointers is its offset there.
  const auto begin = static_cast<std::size_t>(invocation->nombre.data() - text.data());
  return {found.subject.range(begin, begin + invocation->nombre.size(), encoding),
          to_utf8(found.name)};
}

WorkspaceEdit rename(Features& features, const RenameParams& params,
                     const RequestContext& context) {
  const MacroTarget found = macro_target(features, params.at);
  // Checked again here because a client may send a rename without preparing it first.
  if (!found.subject.macros || !found.on_macro()) {
    throw ResponseError(ErrorCode::kRequestFailed, messages::kRenameNothing);
  }
  // Refused before an edit is built, so a bad name changes nothing.
  if (const std::string why = refusal(params.new_name); !why.empty()) {
    throw ResponseError(ErrorCode::kRequestFailed, why);
  }
  const MacroFile& file = *found.subject.macros;
  WorkspaceEdit edits;
  const Encoding encoding = features.site().client.encoding;
  // invocations_of makes its URI from the same path, so edits to definitions and to bodies gather
  // under one key.
  const std::string macro_uri = features.uri_for(file.path);
  // Every definition of the name is renamed, duplicates included; one left behind would keep the
  // old name while all its invocations move to the new one.
  for (const std::size_t index : definitions_named(file, found.name)) {
    const Span span = file.name_span(index);
    edits[macro_uri].push_back({file.range(span.begin, span.end, encoding), params.new_name});
  }
  for (const Location& occurrence :
       invocations_of(features, found.subject.macros, found.name, context)) {
    edits[occurrence.uri].push_back({occurrence.range, params.new_name});
  }
  return edits;
}

}  // namespace folixa::lsp

// The values of a list: signature help while they are typed, and a hint naming each one's
// position. Where each value stands is the scan's own reading of the list
// (value_separators); what a body does with a value is its analysed form's references.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "expander/resolution.h"
#include "lsp/features.h"
#include "lsp/invocations.h"
#include "lsp/markdown.h"
#include "lsp/messages.h"

namespace folixa::lsp {

namespace {

// The lines of a body shown for a value: enough to see where it goes.
constexpr std::size_t kShownReferenceLines = 5;
// A body line longer than this is cut: a minified body is one line.
constexpr std::size_t kShownLineBytes = 160;

// The line of `body` that holds `at`, cut to kShownLineBytes.
std::string_view line_of(std::string_view body, const char* at) {
  const auto offset = static_cast<std::size_t>(at - body.data());
  const std::size_t newline = body.rfind('\n', offset);
  const std::size_t begin = newline == std::string_view::npos ? 0 : newline + 1;
  const std::size_t end = std::min(body.find('\n', offset), body.size());
  return body.substr(begin, std::min(end - begin, kShownLineBytes));
}

// What the body of definition `index` does with value `value` (from 0): the lines where its
// references write it.
std::string value_documentation(const MacroFile& file, std::size_t index, std::size_t value) {
  const std::string_view body = file.macro(index).contenido;
  std::vector<std::string_view> lines;
  std::size_t references = 0;
  for (const Element& element : file.bodies[index].elements) {
    if (element.kind != Element::Kind::kInvocation ||
        element.resolution.kind != Resolution::Kind::kReference ||
        referenced_value(value + 1, element.resolution.num_parametro) != value) {
      continue;
    }
    ++references;
    const std::string_view line = line_of(body, element.invocation.at);
    if (lines.size() < kShownReferenceLines &&
        std::find(lines.begin(), lines.end(), line) == lines.end()) {
      lines.push_back(line);
    }
  }
  const int number = static_cast<int>(value) + 1;
  if (references == 0) return messages::signature_value_unused(number);
  std::string shown;
  for (const std::string_view line : lines) shown.append(line).push_back('\n');
  return messages::signature_value_written(number, references) + fenced(shown);
}

// How many values a definition's signature shows: its declared count, or where it accepts
// any (or declares more than a signed byte holds), as many as its body refers to.
int shown_values(const MacroFile& file, std::size_t index) {
  const std::int8_t declared = file.macro(index).num_pars;
  if (declared > 0) return declared;
  int highest = 0;
  for (const Element& element : file.bodies[index].elements) {
    if (element.kind == Element::Kind::kInvocation &&
        element.resolution.kind == Resolution::Kind::kReference) {
      highest = std::max<int>(highest, element.resolution.num_parametro);
    }
  }
  return highest;
}

Signature signature_of(const MacroFile& file, std::size_t index, Encoding encoding) {
  const _macro& macro = file.macro(index);
  Signature signature;
  signature.label = std::string(kEchoOpen) + to_utf8(macro.nombre) + "{";
  const int values = shown_values(file, index);
  for (int value = 1; value <= values; ++value) {
    if (value > 1) signature.label += ",";
    SignatureParameter parameter;
    parameter.label_begin = static_cast<std::uint32_t>(units(signature.label, encoding));
    signature.label += reference_name(value);
    parameter.label_end = static_cast<std::uint32_t>(units(signature.label, encoding));
    parameter.documentation = value_documentation(file, index, static_cast<std::size_t>(value) - 1);
    signature.parameters.push_back(std::move(parameter));
  }
  if (values == 0) signature.label += messages::kSignatureAnyValues;
  signature.label += "}";
  signature.documentation = messages::hover_macro(
      to_utf8(macro.nombre), macro.num_pars, std::filesystem::path(file.path).filename().string(),
      definition_line(file, index));
  return signature;
}

}  // namespace

std::optional<SignatureHelp> signature_help(Features& features, const TextPosition& at) {
  const Subject subject = features.subject(at.uri);
  if (!subject.macros) return std::nullopt;
  const Encoding encoding = features.site().client.encoding;
  const std::optional<ListAt> list = list_at(subject, subject.read_offset(at.position, encoding));
  if (!list) return std::nullopt;
  const MacroFile& file = *subject.macros;
  SignatureHelp help;
  for (std::uint32_t index = file.lista.first_named(list->nombre); index != ListaMacros::kNone;
       index = file.lista.next_same_name(index)) {
    help.signatures.push_back(signature_of(file, index, encoding));
  }
  if (help.signatures.empty()) return std::nullopt;
  help.active_parameter = static_cast<std::uint32_t>(separators_in(list->before));
  return help;
}

std::vector<InlayHint> inlay_hints(Features& features, const DocumentRange& params) {
  const Subject subject = features.subject(params.uri);
  std::vector<InlayHint> hints;
  if (!subject.macros) return hints;
  const MacroFile& file = *subject.macros;
  const Encoding encoding = features.site().client.encoding;
  std::size_t from = 0;
  std::size_t to = subject.read_text().size();
  if (params.range) {
    from = subject.read_offset(params.range->start, encoding);
    to = subject.read_offset(params.range->end, encoding);
  }
  std::vector<const char*> starts;
  each_element(subject, [&](const Element& element, std::size_t /*body*/) {
    if (element.kind != Element::Kind::kInvocation ||
        element.resolution.kind != Resolution::Kind::kMacros ||
        element.invocation.valores == nullptr) {
      return;
    }
    const Invocation& invocation = element.invocation;
    if (read_offset_of(subject, invocation.end) < from ||
        read_offset_of(subject, invocation.at) > to) {
      return;
    }
    // Named where some definition of the name declares more than one value, as far as the
    // most any of them declares.
    int declared = 0;
    for (std::uint32_t index = element.resolution.first_macro; index != ListaMacros::kNone;
         index = file.lista.next_same_name(index)) {
      declared = std::max<int>(declared, file.macro(index).num_pars);
    }
    if (declared <= 1) return;
    starts.assign(1, invocation.raw_list.data());
    value_separators(invocation.raw_list, [&](const char* comma) { starts.push_back(comma + 1); });
    const std::size_t named = std::min(starts.size(), static_cast<std::size_t>(declared));
    for (std::size_t value = 0; value < named; ++value) {
      const std::size_t offset = read_offset_of(subject, starts[value]);
      if (offset < from || offset > to) continue;
      hints.push_back({subject.range(offset, offset, encoding).start,
                       messages::value_hint(reference_name(static_cast<int>(value) + 1))});
    }
  });
  return hints;
}

}  // namespace folixa::lsp

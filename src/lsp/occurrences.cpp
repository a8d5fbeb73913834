// What a document holds of one name or one directive: every invocation of the name under the
// cursor, and a link for each file "@fichero" includes.
#include <string>
#include <vector>

#include "expander/directives.h"
#include "lsp/features.h"
#include "lsp/invocations.h"
#include "lsp/workspace.h"
#include "textio/files.h"

namespace folixa::lsp {

std::vector<DocumentHighlight> document_highlights(Features& features, const TextPosition& at) {
  const Subject subject = features.subject(at.uri);
  const Encoding encoding = features.site().client.encoding;
  const Target target = target_at(subject, subject.read_offset(at.position, encoding));
  std::vector<DocumentHighlight> highlights;
  const Invocation* const invocation = target.invocation();
  if (invocation == nullptr && target.definition == std::string::npos) return highlights;
  const std::string_view name = name_of(subject, target);
  // A reference names a value of its own body's invocation: the same name in another body
  // is another value.
  const bool reference = invocation != nullptr &&
                         (target.element->resolution.kind == Resolution::Kind::kReference ||
                          target.element->resolution.kind == Resolution::Kind::kReferenceBelowOne);
  if (subject.is_macro_file() && subject.macros && !reference) {
    const MacroFile& file = *subject.macros;
    for (std::uint32_t index = file.lista.first_named(name); index != ListaMacros::kNone;
         index = file.lista.next_same_name(index)) {
      const Span span = file.name_span(index);
      highlights.push_back({file.range(span.begin, span.end, encoding)});
    }
  }
  each_element(subject, [&](const Element& element, std::size_t body) {
    if (element.kind != Element::Kind::kInvocation || element.invocation.nombre != name) return;
    if (reference && body != target.body) return;
    const std::string_view nombre = element.invocation.nombre;
    highlights.push_back(
        {range_of(subject, nombre.data(), nombre.data() + nombre.size(), encoding)});
  });
  return highlights;
}

std::vector<DocumentLink> document_links(Features& features, const std::string& uri) {
  const Subject subject = features.subject(uri);
  const Encoding encoding = features.site().client.encoding;
  std::vector<DocumentLink> links;
  each_element(subject, [&](const Element& element, std::size_t /*body*/) {
    if (element.kind != Element::Kind::kInvocation ||
        element.resolution.kind != Resolution::Kind::kFichero ||
        element.invocation.valores == nullptr) {
      return;
    }
    // The file folixa would include, by its own rules: where it cannot, no link.
    const std::string path =
        absolute_path(std::string(included_name(element.invocation.valores)), subject.folder);
    int error = 0;
    if (!open_for_inclusion(path, error)) return;
    // The link covers the first value as written, quotes and all.
    const std::string_view list = element.invocation.raw_list;
    const char* end = list.data() + list.size();
    bool first = true;
    value_separators(list, [&](const char* comma) {
      if (first) end = comma;
      first = false;
    });
    links.push_back({range_of(subject, list.data(), end, encoding), features.uri_for(path)});
  });
  return links;
}

}  // namespace folixa::lsp

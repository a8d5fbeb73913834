// What the features that walk a document's invocations share: every element of a page or of
// the macro file's bodies, the range of a place in it, and the list a position stands in.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lsp/features.h"

namespace folixa::lsp {

// Every invocation and malformed one of `subject`, in order, with the index of the definition
// whose body holds it (npos on a page).
template <typename Visit>
void each_element(const Subject& subject, Visit&& visit) {
  if (subject.page) {
    subject.page->each_element([&](const Element& element) { visit(element, std::string::npos); });
    return;
  }
  if (!subject.macros) return;
  for (std::size_t index = 0; index < subject.macros->bodies.size(); ++index) {
    for (const Element& element : subject.macros->bodies[index].elements) visit(element, index);
  }
}

// The read offset of a byte of the subject's text, and the range of bytes of it.
std::size_t read_offset_of(const Subject& subject, const char* at);
Range range_of(const Subject& subject, const char* begin, const char* end, Encoding encoding);

// The parameter list that a position stands in, as the scan read it: a well-formed
// invocation's, between its braces, or the one a "{" left unclosed, still being typed.
struct ListAt {
  std::string_view nombre;  // of the invocation the list belongs to
  // What the list holds from its "{" to the position.
  std::string_view before;
  std::size_t body = std::string::npos;  // the definition whose body holds it; npos on a page
};
std::optional<ListAt> list_at(const Subject& subject, std::size_t read_offset);

// The name of the reference to value `number` (from 1), as a body writes it: "par1".
std::string reference_name(int number);

// The line, from 1, where definition `index` starts.
std::size_t definition_line(const MacroFile& file, std::size_t index);

// How many commas end a value in `list`, as the scan reads it.
std::size_t separators_in(std::string_view list);

}  // namespace folixa::lsp

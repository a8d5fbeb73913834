#include "lsp/invocations.h"

#include <algorithm>
#include <utility>

namespace folixa::lsp {

namespace {

// The text a list at read offset `offset` may stand in: the page, or the body that holds it.
std::pair<const char*, const char*> region_of(const Subject& subject, std::size_t offset) {
  const std::string_view text = subject.read_text();
  if (subject.page || !subject.macros) return {text.data(), text.data() + text.size()};
  const std::size_t index = subject.macros->definition_at(offset);
  if (index == std::string::npos) return {nullptr, nullptr};
  const std::string_view body = subject.macros->macro(index).contenido;
  return {body.data(), body.data() + body.size()};
}

}  // namespace

std::size_t read_offset_of(const Subject& subject, const char* at) {
  return static_cast<std::size_t>(at - subject.read_text().data());
}

Range range_of(const Subject& subject, const char* begin, const char* end, Encoding encoding) {
  return subject.range(read_offset_of(subject, begin), read_offset_of(subject, end), encoding);
}

std::optional<ListAt> list_at(const Subject& subject, std::size_t offset) {
  const std::string_view text = subject.read_text();
  const char* const at = text.data() + std::min(offset, text.size());
  const Target target = target_at(subject, offset);
  if (const Invocation* invocation = target.invocation();
      invocation != nullptr && invocation->valores != nullptr) {
    const std::string_view list = invocation->raw_list;
    if (at >= list.data() && at <= list.data() + list.size()) {
      return ListAt{invocation->nombre,
                    {list.data(), static_cast<std::size_t>(at - list.data())},
                    target.body};
    }
  }
  // A list left unclosed: no "}" follows its "{" in the text it stands in, so none follows
  // the position either. Its "{" is the nearest before the position, with no "}" between,
  // that the scan reported as opening a list the text ends in.
  const auto [begin, end] = region_of(subject, offset);
  if (begin == nullptr || at < begin || at > end || std::find(at, end, '}') != end) {
    return std::nullopt;
  }
  for (const char* brace = at; brace > begin;) {
    --brace;
    if (*brace == '}') break;
    if (*brace != '{') continue;
    const Target opened = target_at(subject, read_offset_of(subject, brace));
    const Element* const element = opened.element;
    if (element != nullptr && element->kind == Element::Kind::kMalformed &&
        element->malformed.why == Malformation::kUnclosedList &&
        element->malformed.culprit == brace) {
      return ListAt{element_name(*element),
                    {brace + 1, static_cast<std::size_t>(at - brace - 1)},
                    opened.body};
    }
  }
  return std::nullopt;
}

std::string reference_name(int number) {
  return std::string(kReferenceMark) + std::to_string(number);
}

std::size_t definition_line(const MacroFile& file, std::size_t index) {
  const std::size_t start =
      file.text.raw_offset(static_cast<std::size_t>(file.place(index).start_line));
  return file.lines.position(file.raw, start, Encoding::kUtf16).line + std::size_t{1};
}

std::size_t separators_in(std::string_view list) {
  std::size_t count = 0;
  value_separators(list, [&count](const char* /*comma*/) { ++count; });
  return count;
}

}  // namespace folixa::lsp

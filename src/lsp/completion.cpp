// Completion after "@": the macros with their counts, the directives, the references of a
// body, and inside "@fichero{" the workspace's files.
#include <algorithm>
#include <filesystem>
#include <string>

#include "lsp/features.h"
#include "lsp/invocations.h"
#include "lsp/messages.h"
#include "lsp/workspace.h"
#include "textio/text_reader.h"

namespace folixa::lsp {

namespace {

// A list this long is enough to choose from; the editor asks again as the name grows.
constexpr std::size_t kMostItems = 200;
constexpr std::size_t kMostFiles = 2000;

// What a name typed so far may hold: what does not end a name, nor start one.
bool name_byte(char byte) {
  return !ends_name(byte) && byte != '@' && byte != kCarriageReturn;
}

std::string first_line(std::string_view body) {
  return to_utf8(body.substr(0, body.find('\n')));
}

// What choosing a macro inserts. Without snippets, only the "{": a plain text leaves the
// cursor at its end in every client, and there the cursor is inside the list.
std::string snippet(std::string_view name, int declared, bool snippets) {
  std::string text(name);
  if (declared <= 0) return text + ";";
  if (!snippets) return text + "{";
  text += "{";
  for (int value = 1; value <= declared; ++value) {
    if (value > 1) text += ",";
    text += "$" + std::to_string(value);
  }
  return text + "}";
}

}  // namespace

CompletionList completion(Features& features, const TextPosition& at) {
  const Subject subject = features.subject(at.uri);
  const Document& document = *subject.document;
  const Encoding encoding = features.site().client.encoding;
  const bool snippets = features.site().client.snippets;
  const Position position = at.position;
  const std::size_t cursor = document.lines.offset(document.text, position, encoding);
  const std::string_view text = document.text;
  const Span line = document.lines.line_span(text, position.line);
  CompletionList list;

  // Inside "@fichero{": the files of the workspace, relative to its folder.
  const std::string_view before = text.substr(line.begin, cursor - line.begin);
  const std::string opening = std::string(kEchoOpen) + std::string(kFicheroName) + "{";
  const std::size_t directive = before.rfind(opening);
  if (directive != std::string_view::npos &&
      before.find_first_of("},", directive) == std::string_view::npos) {
    const std::size_t start = line.begin + directive + opening.size();
    const std::string typed = to_utf8(text.substr(start, cursor - start));
    const Range replaced = document.lines.range(text, {start, cursor}, encoding);
    visit_site_files(subject.folder, [&](const std::filesystem::path& file) {
      if (list.items.size() >= kMostFiles) {
        list.incomplete = true;
        return false;
      }
      const std::string relative = to_utf8(file.lexically_relative(subject.folder).string());
      if (relative.starts_with(typed)) {
        CompletionItem item;
        item.label = relative;
        item.kind = CompletionKind::kFile;
        item.edit = {replaced, relative};
        list.items.push_back(std::move(item));
      }
      return true;
    });
    return list;
  }

  // After "@": the name typed so far, back to its "@".
  std::size_t start = cursor;
  while (start > line.begin && name_byte(text[start - 1])) --start;
  if (start == line.begin || text[start - 1] != '@') return list;
  const std::string prefix(text.substr(start, cursor - start));
  const Range replaced = document.lines.range(text, {start, cursor}, encoding);
  const auto add = [&](const std::string& label, CompletionKind kind, const std::string& detail,
                       const std::string& documentation, const std::string& insert,
                       bool is_snippet) {
    if (!label.starts_with(prefix)) return;
    if (list.items.size() >= kMostItems) {
      list.incomplete = true;
      return;
    }
    CompletionItem item;
    item.label = to_utf8(label);
    item.kind = kind;
    item.detail = detail;
    if (!documentation.empty()) item.documentation = documentation;
    item.sorted_and_filtered = true;
    item.edit = {replaced, to_utf8(insert)};
    item.snippet = is_snippet;
    list.items.push_back(std::move(item));
  };

  if (subject.macros) {
    const MacroFile& file = *subject.macros;
    for (std::uint32_t index = 0; index < file.count(); ++index) {
      const _macro& macro = file.macro(index);
      // Each name once: its first definition, the first expanded.
      if (file.lista.first_named(macro.nombre) != index) continue;
      if (macro.nombre.empty() || !macro.nombre.starts_with(prefix)) continue;
      add(std::string(macro.nombre), CompletionKind::kFunction,
          messages::completion_count(macro.num_pars), first_line(macro.contenido),
          snippet(macro.nombre, macro.num_pars, snippets), snippets && macro.num_pars > 0);
      if (list.incomplete) break;
    }
  }
  add(std::string(kFechaName), CompletionKind::kKeyword, std::string(messages::kCompletionFecha),
      "", "fecha;", false);
  add(std::string(kFicheroName), CompletionKind::kKeyword,
      std::string(messages::kCompletionFichero), "", snippets ? "fichero{$1}" : "fichero{",
      snippets);
  if (subject.is_macro_file() && subject.macros) {
    const std::size_t offset = subject.macros->text.read_offset(start);
    const std::size_t index = subject.macros->definition_at(offset);
    if (index != std::string::npos) {
      for (int value = 1; value <= subject.macros->macro(index).num_pars; ++value) {
        const std::string name = reference_name(value);
        add(name, CompletionKind::kVariable, messages::completion_reference(value), "", name + ";",
            false);
      }
    }
  }
  return list;
}

}  // namespace folixa::lsp

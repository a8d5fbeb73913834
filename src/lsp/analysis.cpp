#include "lsp/analysis.h"

#include <algorithm>

#include "expander/directives.h"
#include "textio/byte_stream.h"
#include "textio/files.h"
#include "textio/text_reader.h"

namespace folixa::lsp {

namespace {

// Lines up `raw` with `read`, which reading made of it by dropping bytes and cutting it
// short: each byte of `raw` that does not match the next byte of `read` was dropped.
ReadText aligned(std::string_view raw, std::string read) {
  ReadText text;
  text.raw_size = raw.size();
  std::size_t kept = 0;
  for (std::size_t at = 0; at < raw.size() && kept < read.size(); ++at) {
    if (raw[at] == read[kept]) {
      ++kept;
    } else {
      text.dropped.push_back(at - text.dropped.size());
    }
  }
  text.read = std::move(read);
  return text;
}

// Collects what the scanner reports.
class Collector {
 public:
  Collector(std::string_view buffer, std::vector<InvocationSpan>& out,
            std::vector<std::size_t>* escapes)
      : base_(buffer.data()), out_(out), escapes_(escapes) {}

  void text(std::string_view run) {
    // "@@" arrives as the run of its first "@", which is its run's last byte.
    if (escapes_ != nullptr && !run.empty() && run.back() == '@') {
      escapes_->push_back(offset(run.data() + run.size() - 1));
    }
  }
  void malformed(const Malformed& what) {
    InvocationSpan invocation;
    invocation.at = offset(what.at);
    invocation.name = {invocation.at + 1, std::max(invocation.at + 1, offset(what.culprit))};
    invocation.malformed = true;
    invocation.why = what.why;
    invocation.culprit = offset(what.culprit);
    invocation.end =
        what.why == Malformation::kBreakingByte ? invocation.culprit + 1 : invocation.culprit;
    out_.push_back(invocation);
  }
  void invocation(const Invocation& what) {
    const std::string_view nombre = what.nombre;
    const ListaParametros* list = what.valores;
    InvocationSpan invocation;
    invocation.name = {offset(nombre.data()), offset(nombre.data() + nombre.size())};
    invocation.at = offset(what.at);
    invocation.end = offset(what.end);
    if (list != nullptr) {
      invocation.has_list = true;
      invocation.list = {offset(what.raw_list.data()),
                         offset(what.raw_list.data() + what.raw_list.size())};
      invocation.values = list->size();
    }
    out_.push_back(invocation);
  }

 private:
  [[nodiscard]] std::size_t offset(const char* at) const {
    return static_cast<std::size_t>(at - base_);
  }
  const char* base_;
  std::vector<InvocationSpan>& out_;
  std::vector<std::size_t>* escapes_;
};

}  // namespace

std::size_t ReadText::raw_offset(std::size_t read_offset) const {
  const auto before = std::upper_bound(dropped.begin(), dropped.end(), read_offset);
  return std::min(read_offset + static_cast<std::size_t>(before - dropped.begin()), raw_size);
}

std::size_t ReadText::read_offset(std::size_t raw) const {
  // The dropped bytes before `raw`: those whose raw offset (shift + index) is below it.
  std::size_t low = 0;
  std::size_t high = dropped.size();
  while (low < high) {
    const std::size_t middle = (low + high) / 2;
    if (dropped[middle] + middle < raw) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return std::min(raw - std::min(raw, low), read.size());
}

ReadText read_page(std::string_view raw) {
  std::string read(raw);
  read.resize(apply_source_rules(read.data(), read.size()));
  return aligned(raw, std::move(read));
}

ReadText read_text_file(std::string_view raw) {
  ViewSource source(raw);
  TextReader reader(source);
  std::string read;
  reader.read_all(read);
  return aligned(raw, std::move(read));
}

std::vector<InvocationSpan> scan_invocations(std::string_view buffer, std::string_view text,
                                             std::vector<std::size_t>* escapes) {
  std::vector<InvocationSpan> invocations;
  Collector collector(buffer, invocations, escapes);
  ListaParametros storage;
  scan(text, storage, collector);
  return invocations;
}

std::string included_by(std::string_view buffer, const InvocationSpan& invocation) {
  // The invocation scanned again alone: the scanner holds its values only while it reports
  // it.
  struct Included {
    std::string name;
    void text(std::string_view /*run*/) {}
    void malformed(const Malformed& /*what*/) {}
    void invocation(const Invocation& what) {
      if (name.empty()) name = std::string(included_name(what.valores));
    }
  } found;
  ListaParametros storage;
  scan(buffer.substr(invocation.at, invocation.end - invocation.at), storage, found);
  return found.name;
}

const InvocationSpan* invocation_at(const std::vector<InvocationSpan>& invocations,
                                    std::size_t offset) {
  const auto after = std::upper_bound(
      invocations.begin(), invocations.end(), offset,
      [](std::size_t at, const InvocationSpan& invocation) { return at < invocation.at; });
  if (after == invocations.begin()) return nullptr;
  const InvocationSpan& candidate = *(after - 1);
  return offset <= candidate.end ? &candidate : nullptr;
}

const check::NameIndex& MacroFile::suggestions() const {
  std::call_once(indexed_, [this] {
    suggestions_ = std::make_unique<check::NameIndex>(check::suggestion_index(lista));
  });
  return *suggestions_;
}

Span MacroFile::name_span(std::size_t index) const {
  const std::size_t begin = offset_of(macro(index).nombre);
  return {begin, begin + macro(index).nombre.size()};
}

std::size_t MacroFile::line_end(std::size_t line) const {
  const std::size_t newline = text.read.find('\n', line);
  return newline == std::string::npos ? text.read.size() : newline;
}

std::size_t MacroFile::definition_end(std::size_t index) const {
  const MacroPlace& at = place(index);
  return at.end_line == MacroPlace::kNoLine ? text.read.size()
                                            : line_end(static_cast<std::size_t>(at.end_line));
}

std::size_t MacroFile::definition_at(std::size_t offset) const {
  const auto after = std::upper_bound(
      loaded.places.begin(), loaded.places.end(), offset,
      [](std::size_t at, const MacroPlace& place) { return at < place.start_line; });
  if (after == loaded.places.begin()) return std::string::npos;
  const auto index = static_cast<std::size_t>(after - loaded.places.begin()) - 1;
  if (index >= count() || offset > definition_end(index)) return std::string::npos;
  return index;
}

std::shared_ptr<const MacroFile> load_macro_file(std::string path, std::string raw,
                                                 std::uint64_t generation) {
  auto file = std::make_shared<MacroFile>();
  file->path = std::move(path);
  file->generation = generation;
  file->raw = std::move(raw);
  file->lines = LineIndex(file->raw);
  ViewSource source(file->raw);
  TextReader reader(source);
  file->loaded = lee_macros(reader, nullptr);
  // The rest of a file that loading stopped in, for the places that point into it.
  reader.read_all(*file->loaded.text);
  file->text = aligned(file->raw, *file->loaded.text);
  // The macros view the loader's text; the map above only needs the same bytes.
  file->lista = ListaMacros(file->loaded.macros);
  file->bodies.reserve(file->count());
  for (std::size_t index = 0; index < file->count(); ++index) {
    file->bodies.push_back(
        scan_invocations(*file->loaded.text, file->macro(index).contenido, &file->escapes));
  }
  return file;
}

}  // namespace folixa::lsp

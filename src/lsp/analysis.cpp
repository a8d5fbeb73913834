#include "lsp/analysis.h"

#include <algorithm>
#include <cstring>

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
  ReadText text;
  text.raw_size = raw.size();
  text.read = std::string(raw);
  text.read.resize(apply_source_rules(text.read.data(), text.read.size()));
  // What reading dropped is every CR before the last byte kept: found a run at a time, as
  // a page is read after every edit.
  std::size_t at = 0;
  std::size_t kept = 0;
  while (kept < text.read.size()) {
    const void* const found = std::memchr(raw.data() + at, '\r', raw.size() - at);
    const std::size_t cr =
        found == nullptr ? raw.size()
                         : static_cast<std::size_t>(static_cast<const char*>(found) - raw.data());
    const std::size_t run = std::min(cr - at, text.read.size() - kept);
    at += run;
    kept += run;
    if (kept == text.read.size()) break;
    text.dropped.push_back(at - text.dropped.size());
    ++at;
  }
  return text;
}

ReadText read_text_file(std::string_view raw) {
  ViewSource source(raw);
  TextReader reader(source);
  std::string read;
  reader.read_all(read);
  return aligned(raw, std::move(read));
}

const char* element_start(const Element& element) {
  switch (element.kind) {
    case Element::Kind::kText:
      return element.text.data();
    case Element::Kind::kMalformed:
      return element.malformed.at;
    case Element::Kind::kInvocation:
      return element.invocation.at;
  }
  return nullptr;
}

const char* element_end(const Element& element) {
  switch (element.kind) {
    case Element::Kind::kText:
      return element.text.data() + element.text.size();
    case Element::Kind::kMalformed:
      return element.malformed.end;
    case Element::Kind::kInvocation:
      return element.invocation.end;
  }
  return nullptr;
}

std::string_view element_name(const Element& element) {
  if (element.kind == Element::Kind::kInvocation) return element.invocation.nombre;
  if (element.kind != Element::Kind::kMalformed) return {};
  const Malformed& what = element.malformed;
  return {what.at + 1, static_cast<std::size_t>(std::max(what.culprit, what.at + 1) - what.at - 1)};
}

const Element* element_at(const AnalysedText& analysed, const char* at) {
  const std::vector<Element>& elements = analysed.elements;
  const auto after = std::upper_bound(
      elements.begin(), elements.end(), at,
      [](const char* wanted, const Element& element) { return wanted < element_start(element); });
  if (after == elements.begin()) return nullptr;
  auto candidate = after - 1;
  // A text run is never wanted; at its very start, the invocation before it ends there.
  if (candidate->kind == Element::Kind::kText) {
    if (at != element_start(*candidate) || candidate == elements.begin()) return nullptr;
    --candidate;
  }
  return candidate->kind != Element::Kind::kText && at <= element_end(*candidate) ? &*candidate
                                                                                  : nullptr;
}

const check::NameIndex& MacroFile::suggestions() const {
  std::call_once(indexed_, [this] {
    suggestions_ = std::make_unique<check::NameIndex>(check::suggestion_index(lista));
  });
  return *suggestions_;
}

Span MacroFile::name_span(std::size_t index) const {
  const std::size_t begin = offset_of(macro(index).nombre.data());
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
  // A body without "@" holds no invocation and no "@@": nothing a feature looks for.
  file->bodies.resize(file->count());
  for (std::uint32_t index = 0; index < file->count(); ++index) {
    if (!file->lista.plain(index)) {
      file->bodies[index] = analyse(file->macro(index).contenido, file->lista);
    }
  }
  return file;
}

PageAnalysis::PageAnalysis(DocumentPtr document, std::shared_ptr<const MacroFile> macros)
    : document_(std::move(document)),
      macros_(std::move(macros)),
      text_(read_page(document_->text)) {}

namespace {

// The scan of a page from a boundary on, noting the start of the first element past each
// segment's length, and pausing once it is past `wanted`.
struct BoundaryScan {
  struct Paused {};
  const char* segment_start;
  const char* wanted;
  std::vector<const char*>& found;

  void at(const char* start) {
    if (start - segment_start < static_cast<std::ptrdiff_t>(PageAnalysis::kSegment)) return;
    found.push_back(start);
    segment_start = start;
    if (start > wanted) throw Paused{};
  }
  void text(std::string_view run) { at(run.data()); }
  void malformed(const Malformed& what) { at(what.at); }
  void invocation(const Invocation& what) { at(what.at); }
};

}  // namespace

void PageAnalysis::find_boundaries(std::size_t offset) const {
  if (all_found_ || offset < scanned_) return;
  const std::string_view text = text_.read;
  const char* const from = text.data() + boundaries_.back();
  std::vector<const char*> found;
  BoundaryScan scan_state{from, text.data() + offset, found};
  ListaParametros storage;
  try {
    scan(text.substr(boundaries_.back()), storage, scan_state);
    all_found_ = true;
  } catch (const BoundaryScan::Paused&) {
  }
  for (const char* boundary : found) boundaries_.push_back(offset_of(boundary));
  scanned_ = all_found_ ? text.size() : boundaries_.back();
  analysed_.resize(boundaries_.size());  // the segments analysed keep their place
}

std::size_t PageAnalysis::segments() const {
  const std::lock_guard lock(mutex_);
  find_boundaries(text_.read.size());
  return boundaries_.size();
}

std::pair<std::size_t, std::size_t> PageAnalysis::segment_of(std::size_t offset) const {
  const std::lock_guard lock(mutex_);
  find_boundaries(offset);
  const auto after = std::upper_bound(boundaries_.begin(), boundaries_.end(), offset);
  const auto segment = static_cast<std::size_t>(after - boundaries_.begin()) - 1;
  return {segment, boundaries_[segment]};
}

const AnalysedText& PageAnalysis::analysed(std::size_t segment) const {
  const std::lock_guard lock(mutex_);
  // A segment ends where the next begins; the last, once every boundary is known, at the
  // end of the page.
  if (segment + 1 == boundaries_.size()) find_boundaries(text_.read.size());
  std::unique_ptr<AnalysedText>& kept = analysed_[segment];
  if (!kept) {
    const std::size_t begin = boundaries_[segment];
    const std::size_t end =
        segment + 1 < boundaries_.size() ? boundaries_[segment + 1] : text_.read.size();
    kept = std::make_unique<AnalysedText>(
        analyse(std::string_view(text_.read).substr(begin, end - begin),
                macros_ ? macros_->lista : no_macros_));
  }
  return *kept;
}

const Element* PageAnalysis::element_at(std::size_t offset) const {
  const char* const at = text_.read.data() + std::min(offset, text_.read.size());
  const auto [segment, begin] = segment_of(offset);
  if (const Element* found = lsp::element_at(analysed(segment), at)) return found;
  // At the very start of a segment, the invocation that ends there is in the one before.
  if (segment > 0 && offset == begin) return lsp::element_at(analysed(segment - 1), at);
  return nullptr;
}

}  // namespace folixa::lsp

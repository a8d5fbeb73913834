// Hover: what an invocation is, and the text it expands to, exactly as folixa writes it.
#include <cerrno>
#include <cstring>
#include <string>

#include "check/invocation_rules.h"
#include "check/messages.h"
#include "expander/directives.h"
#include "expander/expansion.h"
#include "expander/procesa.h"
#include "lsp/features.h"
#include "lsp/invocations.h"
#include "lsp/markdown.h"
#include "lsp/messages.h"
#include "lsp/workspace.h"
#include "textio/files.h"
#include "textio/text_writer.h"

namespace folixa::lsp {

namespace {

constexpr std::size_t kShownBytes = 2000;
constexpr std::size_t kShownBodyLines = 20;
constexpr std::size_t kShownFileLines = 5;
// A line is shown up to this many bytes: a file without line ends is one line.
constexpr std::size_t kShownLineBytes = 200;
// What hover reads of an included file to show its first lines, whatever its size: a
// disk image, 64 MB of NUL bytes or a file of /proc that never ends cost no more. Past
// twice what the lines shown hold, so that the lines read tell whether the text goes on:
// the text stream's rules drop at most half of the bytes (a CR before each), unless a
// Ctrl-Z ends the text there.
constexpr std::size_t kReadIncludedBytes = std::size_t{4} << 10;
static_assert(kReadIncludedBytes > 2 * kShownFileLines * (kShownLineBytes + 1));
// An expansion is followed this far: past it, hover says only that it is larger.
constexpr std::size_t kCountedBytes = std::size_t{64} << 20;

struct CountReached {};

// Keeps the first bytes of an expansion and counts the rest.
class Shown final : public ByteSink {
 public:
  bool write(const char* data, std::size_t size) override {
    if (kept_.size() < kShownBytes) kept_.append(data, std::min(size, kShownBytes - kept_.size()));
    total_ += size;
    if (total_ > kCountedBytes) throw CountReached{};
    return true;
  }
  [[nodiscard]] const std::string& kept() const { return kept_; }
  [[nodiscard]] std::size_t total() const { return total_; }

 private:
  std::string kept_;
  std::size_t total_ = 0;
};

// Included files, found relative to the folder folixa runs in.
class FolderIncludes final : public IncludeFiles {
 public:
  explicit FolderIncludes(std::string folder) : folder_(std::move(folder)) {}
  std::unique_ptr<ByteSource> open(std::string_view name) override {
    int error = 0;
    return open_for_inclusion(absolute_path(std::string(name), folder_), error);
  }

 private:
  std::string folder_;
};

// The first `lines` lines of `text`, each cut after kShownLineBytes bytes (never inside
// a UTF-8 character); `cut` tells whether anything was left out.
std::string first_lines(std::string_view text, std::size_t lines, bool& cut) {
  std::string shown;
  std::size_t at = 0;
  cut = false;
  for (std::size_t line = 0; line < lines && at < text.size(); ++line) {
    const std::size_t newline = text.find('\n', at);
    const std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
    if (end - at <= kShownLineBytes) {
      shown.append(text.substr(at, end - at));
    } else {
      std::size_t kept = kShownLineBytes;
      while (kept > 0 && (static_cast<unsigned char>(text[at + kept]) & 0xC0) == 0x80) --kept;
      shown.append(text.substr(at, kept));
      shown.append("…\n");
      cut = true;
    }
    at = end;
  }
  cut = cut || at < text.size();
  return shown;
}

// Without its CRs: folixa writes a CR before every LF, which the editor shows as a line end.
std::string without_crs(std::string_view written) {
  std::string text;
  text.reserve(written.size());
  for (const char byte : written) {
    if (byte != '\r') text.push_back(byte);
  }
  return text;
}

std::string expansion_text(const MacroFile& file, std::string_view invocation,
                           const std::string& folder, const Reloj& reloj) {
  Shown shown;
  StringSink console_bytes;
  TextWriter console(console_bytes);
  FolderIncludes includes(folder);
  std::string stopped;
  {
    TextWriter writer(shown);
    Expansion expansion(writer, file.lista, console, reloj, includes);
    try {
      procesa(expansion, invocation, nullptr);
      writer.flush();
    } catch (const RunStopped&) {
      console.flush();
      stopped = messages::hover_stopped(to_utf8(without_crs(console_bytes.data())));
    } catch (const CountReached&) {
      return messages::hover_too_large(kCountedBytes);
    }
  }
  if (!stopped.empty()) return stopped;
  std::string text = messages::hover_writes(shown.total()) + fenced(without_crs(shown.kept()));
  if (shown.total() > kShownBytes) text += messages::hover_cut(shown.total());
  return text;
}

std::string macro_text(const MacroFile& file, std::string_view name) {
  std::string text;
  for (std::uint32_t index = file.lista.first_named(name); index != ListaMacros::kNone;
       index = file.lista.next_same_name(index)) {
    text += messages::hover_macro(to_utf8(name), file.macro(index).num_pars,
                                  std::filesystem::path(file.path).filename().string(),
                                  definition_line(file, index));
    bool cut = false;
    text += fenced(first_lines(file.macro(index).contenido, kShownBodyLines, cut));
    if (cut) text += messages::kHoverBodyCut;
  }
  return text;
}

// Why an included file cannot be shown: it could not be opened, or read.
std::string why_not_included(int error, const std::unique_ptr<FileSource>& opened) {
  if (opened) return messages::read_failed(std::strerror(error));
  return check_messages::file_problem(error, std::strerror(error));
}

std::string fichero_text(const Invocation& invocation, const std::string& folder) {
  if (invocation.valores == nullptr) return std::string(messages::kHoverNoFile);
  const std::string included(included_name(invocation.valores));
  const std::string path = absolute_path(included, folder);
  int error = 0;
  const std::unique_ptr<FileSource> file = open_for_inclusion(path, error);
  std::string raw;
  if (file && !read_prefix(*file, raw, kReadIncludedBytes)) error = errno;
  if (!file || error != 0) {
    return messages::hover_cannot_include(to_utf8(included), why_not_included(error, file));
  }
  const ReadText text = read_text_file(raw);
  const std::uint64_t size = file->status().size;  // as the open file reports it
  bool cut = false;
  std::string shown = size > 0 || raw.empty() ? messages::hover_includes(to_utf8(included), size)
                                              : messages::hover_includes_unsized(to_utf8(included));
  shown += fenced(first_lines(text.read, kShownFileLines, cut));
  if (cut) shown += messages::kHoverFileCut;
  return shown;
}

}  // namespace

std::optional<Hover> hover(Features& features, const TextPosition& at) {
  const Subject subject = features.subject(at.uri);
  const Encoding encoding = features.site().client.encoding;
  const Target target = target_at(subject, subject.read_offset(at.position, encoding));
  if (target.definition != std::string::npos) {
    // A definition's name in the macro file: the macro, as an invocation of it shows it.
    const MacroFile& file = *subject.macros;
    const Span name = file.name_span(target.definition);
    return Hover{macro_text(file, name_of(subject, target)),
                 file.range(name.begin, name.end, encoding)};
  }
  const Invocation* const invocation = target.invocation();
  if (invocation == nullptr) return std::nullopt;
  const std::string_view text = subject.read_text();
  const auto begin = static_cast<std::size_t>(invocation->at - text.data());
  const auto end = static_cast<std::size_t>(invocation->end - text.data());
  const std::string_view name = invocation->nombre;
  std::string shown;
  if (!subject.macros) {
    shown = messages::kHoverNoMacroFile;
  } else {
    const MacroFile& file = *subject.macros;
    const Resolution& resolution = target.element->resolution;
    switch (resolution.kind) {
      case Resolution::Kind::kMacros:
        shown = macro_text(file, name) + expansion_text(file, text.substr(begin, end - begin),
                                                        subject.folder, features.site().reloj);
        break;
      case Resolution::Kind::kFecha:
        shown = messages::hover_fecha(format_fecha(features.site().reloj.hoy()));
        break;
      case Resolution::Kind::kFichero:
        shown = fichero_text(*invocation, subject.folder);
        break;
      case Resolution::Kind::kReference:
      case Resolution::Kind::kReferenceBelowOne: {
        const int declared =
            target.body != std::string::npos ? file.macro(target.body).num_pars : -1;
        shown = messages::hover_reference(resolution.num_parametro, declared);
        break;
      }
      case Resolution::Kind::kEcho:
        // What its finding says, the name it most likely meant included.
        shown = check::describe_unknown(file.suggestions(), name).text + "\n";
        break;
    }
  }
  return Hover{shown, subject.range(begin, end, encoding)};
}

}  // namespace folixa::lsp

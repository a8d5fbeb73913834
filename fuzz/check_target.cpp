// folixa-check against folixa on the same files: one input is split into a macro file, a
// page and a file to include, at the first two "\n====\n" separators, and written into a
// private folder. What must hold:
// - the checker never crashes or hangs, and every place it prints lies inside its file and
//   is followed by its line, after a gutter with the line's number, and a caret;
// - folixa reports something (a message beyond the parameter counts and the "Bytes:" line,
//   or a stop) exactly when the checker finds an error.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "check/checker.h"
#include "check/printer.h"
#include "check/report.h"
#include "expander/disk_includes.h"
#include "expander/procesa.h"
#include "fuzz/properties.h"
#include "fuzz/site_files.h"
#include "macros/loader.h"
#include "textio/byte_stream.h"
#include "textio/files.h"
#include "textio/text_reader.h"

namespace {

using namespace folixa;

// An expansion is followed this far at most: exponential ones are the checker's to find,
// not the fuzzer's to wait for.
constexpr std::size_t kOutputCap = std::size_t{16} << 20;

struct CapReached {};

// Counts what the expansion writes and gives up past the cap.
class CappedSink final : public ByteSink {
 public:
  bool write(const char* /*data*/, std::size_t size) override {
    written_ += size;
    if (written_ > kOutputCap) throw CapReached{};
    return true;
  }

 private:
  std::size_t written_ = 0;
};

// Whether folixa, run on the files, reports anything about the page or the macro file;
// nullopt when the expansion grew past the cap.
std::optional<bool> folixa_reports() {
  StringSink console_sink;
  Console consola(console_sink);
  try {
    const std::unique_ptr<FileSource> file = FileSource::open("macros.txt");
    TextReader reader(*file);
    if (!file || !reader.prime()) return true;
    const ListaMacros lista = carga_macros(reader, consola);
    consola.flush();
    const std::size_t after_loading = console_sink.data().size();
    const std::optional<SourceText> source = read_source("page.txt");
    if (!source) return true;
    CappedSink sink;
    TextWriter destino(sink);
    DiskIncludes includes("");
    const FixedClock reloj({1999, 12, 21});
    Expansion expansion(destino, lista, consola, reloj, includes);
    procesa(expansion, source->text(), nullptr);
    consola.flush();
    return console_sink.data().size() > after_loading;
  } catch (const RunStopped&) {
    return true;
  } catch (const CapReached&) {
    return std::nullopt;
  }
}

// Every place printed, "FILE:LINE:COL", lies inside its file as read.
void require_places_inside(const std::string& output,
                           const std::map<std::string, std::string>& texts) {
  static const std::regex kHeader(
      "^(macros\\.txt|page\\.txt):([0-9]+):([0-9]+): (error|warning|note): .*");
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch match;
    fuzz::require(std::regex_match(line, match, kHeader), "a finding starts with its place");
    const std::string& text = texts.at(match[1]);
    const std::string line_number = match[2];  // `line` is read again below
    const std::size_t wanted_line = std::stoul(line_number);
    const std::size_t column = std::stoul(match[3]);
    std::size_t start = 0;
    for (std::size_t n = 1; n < wanted_line; ++n) {
      start = text.find('\n', start);
      fuzz::require(start != std::string::npos, "the line is inside the file");
      ++start;
    }
    const std::size_t end = std::min(text.find('\n', start), text.size());
    fuzz::require(column >= 1 && column <= end - start + 1, "the column is inside the line");
    // The line shown after a gutter with its number, and the caret after an empty gutter.
    static const std::regex kShown("^ *([0-9]+) \\| [\\s\\S]*");
    static const std::regex kCaret("^ +\\|  *\\^$");
    fuzz::require(static_cast<bool>(std::getline(lines, line)), "the line follows");
    std::smatch shown;
    fuzz::require(std::regex_match(line, shown, kShown) && shown[1] == line_number,
                  "the line shown follows a gutter with its number");
    fuzz::require(static_cast<bool>(std::getline(lines, line)), "the caret follows");
    fuzz::require(std::regex_match(line, kCaret), "the caret follows an empty gutter");
  }
}

std::string delivered(const std::string& raw) {
  ViewSource source(raw);
  TextReader reader(source);
  std::string text;
  reader.read_all(text);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::SiteFiles files = fuzz::write_site({reinterpret_cast<const char*>(data), size});
  const std::string_view macros = files.macros;
  const std::string_view page = files.page;

  StringSink out;
  // Byte columns, so that each column can be checked against the line as read.
  check::CompilerFormat printer(out, {check::ColumnUnit::kByte, true});
  check::Report report(printer, false);
  const FixedClock reloj({1999, 12, 21});
  const std::size_t errors = check::check_site("macros.txt", {"page.txt"}, report, reloj);
  printer.flush();

  std::string page_text(page);
  page_text.resize(apply_source_rules(page_text.data(), page_text.size()));
  require_places_inside(out.data(),
                        {{"macros.txt", delivered(std::string(macros))}, {"page.txt", page_text}});

  if (const std::optional<bool> reported = folixa_reports()) {
    fuzz::require(*reported == (errors > 0),
                  "folixa reports something exactly when the checker finds an error");
  }
  return 0;
}

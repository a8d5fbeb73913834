// A whole run on files in a private folder: one input is split into a macro file, a source
// and a file to include, at the first two "\n====\n" separators.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "driver/run.h"
#include "fuzz/properties.h"
#include "textio/byte_stream.h"
#include "textio/files.h"

namespace {

using namespace folixa;

constexpr std::string_view kSeparator = "\n====\n";

void write_file(const char* name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const char* name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The private folder, removed when the process ends.
std::filesystem::path& private_folder() {
  static std::filesystem::path folder;
  return folder;
}

void remove_private_folder() {
  std::error_code ignored;
  std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
  std::filesystem::remove_all(private_folder(), ignored);
}

// Relative names in the documents resolve inside a folder of this process's own.
void enter_private_folder() {
  if (!private_folder().empty()) return;
  std::string pattern = (std::filesystem::temp_directory_path() / "folixa-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) std::abort();
  private_folder() = pattern;
  std::atexit(remove_private_folder);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  enter_private_folder();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t first = input.find(kSeparator);
  const std::size_t second =
      first == std::string_view::npos ? first : input.find(kSeparator, first + kSeparator.size());
  std::string_view macros = input;
  std::string_view source;
  std::string_view included;
  if (first != std::string_view::npos) {
    macros = input.substr(0, first);
    source = input.substr(first + kSeparator.size());
    if (second != std::string_view::npos) {
      source = input.substr(first + kSeparator.size(), second - first - kSeparator.size());
      included = input.substr(second + kSeparator.size());
    }
  }
  write_file("macros.txt", macros);
  write_file("page.txt", source);
  write_file("inc.txt", included);
  std::filesystem::remove("out.html");

  StringSink console;
  const ClockChoice reloj{std::make_unique<FixedClock>(Fecha{1999, 12, 21}), {}};
  const int status = run_folixa({"page.txt", "macros.txt", "out.html"}, console, reloj);
  fuzz::require(status == 0 || status == 1, "the status is 0 or 1");
  fuzz::require(console.data().rfind("\r\nFolixa (Html Dovive)\r\n", 0) == 0,
                "every run starts with the banner");

  // A page is written whole or not at all, and nothing else is left behind.
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    fuzz::require(name == "macros.txt" || name == "page.txt" || name == "inc.txt" ||
                      (name == "out.html" && status == 0),
                  "a failed run leaves no page, and no run leaves a stray file");
    ++entries;
  }
  fuzz::require(entries == (status == 0 ? 4U : 3U), "a complete run leaves its page");

  // With no macros and no "@", the page is the source through the text-stream rules.
  if (status == 0 && macros == "#vorne file#\n" && source.find('@') == std::string_view::npos) {
    std::string expected(source);
    expected.resize(apply_source_rules(expected.data(), expected.size()));
    fuzz::require(read_file("out.html") == fuzz::as_written(expected),
                  "plain text comes out through the text rules");
  }
  return 0;
}

// A whole run on files in a private folder: one input is split into a macro file, a source
// and a file to include, at the first two "\n====\n" separators.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "driver/run.h"
#include "fuzz/properties.h"
#include "fuzz/site_files.h"
#include "textio/byte_stream.h"
#include "textio/files.h"

using namespace folixa;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::SiteFiles files = fuzz::write_site({reinterpret_cast<const char*>(data), size});
  const std::string_view macros = files.macros;
  const std::string_view source = files.page;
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
    fuzz::require(fuzz::read_file("out.html") == fuzz::as_written(expected),
                  "plain text comes out through the text rules");
  }
  return 0;
}

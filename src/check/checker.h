// folixa-check's whole check: the macro file, then every page against it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/definitions.h"
#include "check/expansion_check.h"
#include "check/report.h"
#include "expander/clock.h"
#include "macros/macro.h"
#include "textio/files.h"

namespace folixa::check {

class ExpansionChecker;

// What a check says of the macro file besides the pages' own findings.
struct MacroFileScope {
  StructureFindings structure = StructureFindings::kAll;
  BodyFindings bodies = BodyFindings::kReached;
};

// One check of a site, fed in order: the macro file, each page, then the end.
class SiteCheck {
 public:
  SiteCheck(Report& report, const Reloj& reloj, MacroFileScope scope = {});
  SiteCheck(const SiteCheck&) = delete;
  SiteCheck& operator=(const SiteCheck&) = delete;
  ~SiteCheck();

  // Checks the macro file from its bytes as stored. False when folixa stops on it, after
  // saying why: then no page can be checked.
  bool macro_file(const std::string& name, const std::string& raw);
  // The same, reading the file at `path`, or saying why it cannot be read.
  bool load_macro_file(const std::string& path);
  // The macros, once macro_file() has succeeded.
  [[nodiscard]] const ListaMacros& macros() const;
  // A macro file that cannot be opened or read, with the errno value that says why.
  void unreadable_macro_file(const std::string& name, int error, bool opened);

  // Checks a page from its text as folixa reads it (CRs dropped, cut at a Ctrl-Z).
  void page(const std::string& name, std::string_view text);
  void unreadable_page(const std::string& name, int error);
  // Reads the page at `path` as folixa does, or says why it cannot be read.
  std::optional<SourceText> read_page(const std::string& path);

  // Ends the check with what no page reached.
  void finish();

  // Errors found so far in the macro file and the pages that folixa reports or stops on
  // when it expands those pages (a definition lost to the one before it is an error that it
  // says nothing of).
  [[nodiscard]] std::size_t errors() const;

 private:
  struct Macros;
  Report& report_;
  const Reloj& reloj_;
  MacroFileScope scope_;
  std::unique_ptr<Macros> macros_;
  std::size_t pages_ = 0;  // pages given so far, read or not
};

// Checks the macro file at `macro_file` and then each of `pages` against it, as folixa
// would expand them, writing no file; every finding goes to `report` as it is found.
// Included files are looked for relative to the working directory, as folixa does.
// Returns how many errors folixa would report or stop on when expanding those pages.
std::size_t check_site(const std::string& macro_file, const std::vector<std::string>& pages,
                       Report& report, const Reloj& reloj);

}  // namespace folixa::check

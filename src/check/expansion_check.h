// Pages and macro bodies checked as folixa would expand them, without expanding them: every
// invocation of a page is checked by the invocation rules as the scan meets it, and what the
// bodies it reaches do comes from the graph of bodies, worked out once; a finding inside a
// body is printed once, with the way from the page to it.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check/body_graph.h"
#include "check/invocation_rules.h"
#include "check/report.h"
#include "check/trail.h"
#include "expander/clock.h"
#include "macros/loader.h"
#include "macros/macro.h"

namespace folixa::check {

// How much of the bodies a page's check says.
enum class BodyFindings : std::uint8_t {
  kReached,  // what the bodies the page reaches do, each once, with the way from the page
  // Only what the page makes the difference to (the references that its values leave
  // without one, the size of what it writes): the rest is the same for every page, and a
  // check of the macro file alone says it once for all of them.
  kPageDependent,
};

class ExpansionChecker {
 public:
  // Included files are looked for in `include_folder` (empty: the working directory).
  ExpansionChecker(const MacroSource& macros, Report& report, const Reloj& reloj,
                   std::string include_folder = {}, BodyFindings bodies = BodyFindings::kReached);

  // Checks a page, `text` as folixa reads it.
  void check_page(std::string_view text, FileId file);

  // Prints, for every definition that no page reached, what its body would do whenever it
  // is expanded: malformed invocations, unknown names, recursion, references beyond the
  // declared count. When pages were checked, those are warnings with a note that none of
  // them invokes the macro: folixa reports nothing for them.
  void check_unreached(bool pages_given);

  // Findings go to `report` from now on, as if no page had been checked yet; what the bodies
  // do, worked out once, is kept. For a front end that checks the same pages again and
  // again against one macro file, such as a language server. Included files are looked at
  // once: a checker for files that may have changed on disk is made anew.
  void start_report(Report& report);

  // A page invocation, or a malformed one, where the page walk meets it.
  void page_invocation(const Occurrence& occurrence, const Resolution& resolution);
  void page_malformed(const Malformed& what, const ScannedText& where);

 private:
  // References name at most this parameter: the number is a signed byte.
  static constexpr std::size_t kCountedValues = 128;

  // Prints the findings of every body that this expansion reaches for the first time, each
  // with the way from the page to it.
  void reach(std::uint32_t root, Place page_at);
  void print_body(std::uint32_t index);
  void check_references(std::uint32_t index, std::size_t values, Place at, std::uint32_t via);
  // `from` is where the expansion was invoked: a page's invocation, or the definition.
  void check_nesting(std::uint32_t index, Place from, bool from_page);
  void check_stop(std::uint32_t index, Place at);
  // Every finding goes out through here.
  void emit(Finding finding);

  MacroSource macros_;
  const ListaMacros& lista_macros_;
  BodyFindings bodies_;
  Report* report_;
  InvocationRules rules_;
  BodyGraph graph_;
  Trail trail_;
  // A page has invoked it: explored, reached, its depth checked. Bytes, not bits: tested on
  // every page invocation.
  std::vector<std::uint8_t> settled_;
  std::vector<std::bitset<kCountedValues>> checked_counts_;  // value counts seen per macro
  std::uint32_t unreached_ = kNoMacro;  // the unreached macro being reported, if any
};

}  // namespace folixa::check

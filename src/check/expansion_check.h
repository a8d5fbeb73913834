// Pages and macro bodies checked as folixa would expand them, without expanding them: every
// invocation of a page is checked by the invocation rules as the scan meets it, and what the
// bodies it reaches do comes from the graph of bodies, worked out once; a finding inside a
// body is printed once, with the way from the page to it.
#pragma once

#include <bitset>
#include <cstdint>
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

class ExpansionChecker {
 public:
  ExpansionChecker(const ListaMacros& lista_macros, const std::vector<MacroPlace>& places,
                   FileId macro_file, Report& report, const Reloj& reloj);

  // Checks a page, `text` as folixa reads it.
  void check_page(std::string_view text, FileId file);

  // Prints, for every definition that no page reached, what its body would do whenever it
  // is expanded: malformed invocations, unknown names, recursion, references beyond the
  // declared count. When pages were checked, those are warnings with a note that none of
  // them invokes the macro: folixa reports nothing for them.
  void check_unreached(bool pages_given);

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
  void check_nesting(std::uint32_t index, Place page_at);
  // Every finding goes out through here.
  void emit(Finding finding);

  const ListaMacros& lista_macros_;
  const std::vector<MacroPlace>& places_;
  FileId macro_file_;
  Report& report_;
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

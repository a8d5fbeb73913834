// Pages and macro bodies checked as folixa would expand them, without expanding them: every
// invocation is resolved through the same chain, and what a body does is worked out once.
//
// A body's findings depend on an invocation only through the number of its values, since
// values are never expanded: so each body is scanned once, the graph of bodies invoking
// names is explored once (recursion, nesting depth, the size of an expansion), and a page
// costs a look-up per invocation.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "check/report.h"
#include "expander/clock.h"
#include "expander/parameters.h"
#include "expander/resolution.h"
#include "macros/loader.h"
#include "macros/macro.h"

namespace folixa::check {

class ExpansionChecker {
 public:
  ExpansionChecker(const ListaMacros& lista_macros, const std::vector<MacroPlace>& places,
                   FileId macro_file, Report& report, const Reloj& reloj);

  // Checks a page, `text` as folixa reads it; findings inside bodies that the page reaches
  // are printed once, with the way from the page to them.
  void check_page(std::string_view text, FileId file);

  // Prints, for every definition that no page reached, what its body would do whenever it
  // is expanded: malformed invocations, unknown names, recursion, references beyond the
  // declared count.
  void check_unreached();

 private:
  static constexpr std::uint32_t kNone = ListaMacros::kNone;
  // References name at most this parameter: the number is a signed byte.
  static constexpr std::size_t kCountedValues = 128;

  // An invocation, where it stands and what it carries.
  struct Site {
    Place at;  // its "@"
    std::string_view nombre;
    const ListaParametros* list = nullptr;  // null after ";"
    std::string_view raw_list;              // what stands between the braces
    std::uint64_t raw_list_offset = 0;
    bool in_page = false;
  };
  // An invocation in a body that expands macros.
  struct Call {
    std::uint64_t at = 0;  // its "@" in the macro file
    std::uint32_t first = kNone;
    std::size_t values = 0;
    std::vector<std::uint64_t> value_sizes;  // each value as it would be written
  };
  // A reference to a parameter of the invocation being expanded.
  struct Reference {
    std::uint64_t at = 0;
    std::string_view nombre;
    int number = 0;  // from 1
  };
  struct Body {
    std::vector<Finding> findings;  // the same whenever the body is expanded
    std::vector<Call> calls;
    std::vector<Reference> references;
    std::uint64_t fixed_size = 0;  // text, echoes and directives, as written
  };
  // What every page invocation of a macro asks, kept together and small: a page of many
  // macros looks up one of these per invocation.
  struct Summary {
    std::uint64_t size = 0;  // bytes its expansion writes, references aside; saturates
    std::int16_t highest_reference = 0;
    bool settled = false;  // a page has invoked it: explored, reached, its depth checked
    bool cyclic = false;   // its expansion reaches a recursion
  };
  // What the exploration of the graph found about a macro, and how findings reached it.
  struct Node {
    enum class State : std::uint8_t { kNew, kOpen, kDone };
    State state = State::kNew;
    bool reached = false;  // its findings have been printed
    bool scanned = false;
    std::uint32_t height = 0;  // macros open at once at its deepest, itself included
    std::uint32_t deepest_call = kNone;
    std::uint32_t deepest = kNone;
    // Where its expansion was first reached from: a call in a body, or a page.
    Place arrival;
    std::uint32_t arrival_via = kNone;  // the macro whose body holds `arrival`
    std::bitset<kCountedValues> checked_counts;
  };
  // A macro being walked, depth first: which of its body's calls comes next.
  struct Frame {
    std::uint32_t index = kNone;
    std::size_t call = 0;        // the call whose macros are being followed
    std::uint32_t next = kNone;  // the next macro of that call's name
    std::size_t following = 0;   // the call that led to the macro above this frame
  };
  struct Inclusion {
    int error = 0;
    std::uint64_t size = 0;
  };

  class BodyScan;
  class PageScan;
  class ValueScan;

  // The invocation at `nombre`, found in `text`, which starts at `base` in `file`.
  static Site site_of(FileId file, std::string_view text, std::uint64_t base,
                      std::string_view nombre, const ListaParametros* list, const char* end,
                      bool in_page);
  const Body& body(std::uint32_t index);
  // Moves the frame on to the next macro its body expands; false when there is none.
  bool advance(Frame& frame, std::uint32_t& child) const;
  void explore(std::uint32_t root);
  void recursion(std::uint32_t child);
  void finish(std::uint32_t index);
  void reach(std::uint32_t root, Place page_at);
  void print_body(std::uint32_t index);
  void check_references(std::uint32_t index, std::size_t values, Place at, std::uint32_t via);
  void check_nesting(std::uint32_t index, Place page_at);
  std::vector<Note> expansion_notes(Place at, std::uint32_t expanded, std::uint32_t via) const;

  // The checks of a single invocation, wherever it stands; the findings go to `out`.
  void check_site(const Site& site, const Resolution& resolution, std::vector<Finding>& out);
  void check_values(const Site& site, std::vector<Finding>& out);
  void check_inclusion(const Site& site, std::vector<Finding>& out);
  [[nodiscard]] std::uint64_t inclusion_size(const Site& site) const;
  std::string unknown_name_text(std::string_view nombre);
  void page_invocation(const Site& site, const Resolution& resolution);

  std::uint64_t expansion_size(std::uint32_t index, const std::vector<std::uint64_t>& values) const;

  [[nodiscard]] Place macro_place(std::uint64_t offset) const { return {macro_file_, offset}; }

  const ListaMacros& lista_macros_;
  const std::vector<MacroPlace>& places_;
  FileId macro_file_;
  Report& report_;
  std::uint64_t date_size_;
  std::vector<Body> bodies_;
  std::vector<Node> nodes_;
  std::vector<Summary> summaries_;
  std::vector<Frame> frames_;  // the walk in progress, kept to spare its allocation
  std::unordered_map<std::string, Inclusion> inclusions_;
  std::unordered_map<std::string, std::string> unknown_texts_;
  std::vector<std::string_view> known_names_;  // for suggestions, built on first need
  ListaParametros scratch_;
};

}  // namespace folixa::check

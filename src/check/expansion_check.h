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
#include "expander/resolution.h"
#include "macros/loader.h"
#include "macros/macro.h"

namespace folixa::check {

class KeptPage;

// What the reach of a first page invocation asked of the check's state, in order, and the
// answer: whether a macro had been reached, or whether a macro's references had been checked
// against a count of values. A check kept between edits (kept_page.h) replays a reach whose
// questions still have those answers, and works out again one whose questions do not.
struct ReachStep {
  enum class Kind : std::uint8_t { kReached, kCounted };
  Kind kind = Kind::kReached;
  bool answer = false;
  std::uint8_t values = 0;  // kCounted
  std::uint32_t macro = 0;
};

// What the names of a page's invocations resolve to, asked one invocation at a time. Pages
// invoke the same macro over and over, and what a name resolves to never changes.
class PageNames {
 public:
  explicit PageNames(const ListaMacros& lista_macros) : lista_macros_(lista_macros) {}
  const Resolution& resolve(std::string_view nombre) {
    if (!has_last_ || !same_name(nombre, last_name_)) {
      last_name_ = nombre;
      last_resolution_ = classify(lista_macros_, nombre);
      has_last_ = true;
    }
    return last_resolution_;
  }

 private:
  const ListaMacros& lista_macros_;
  std::string_view last_name_;
  Resolution last_resolution_;
  bool has_last_ = false;
};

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
  // A page kept between edits checks its invocations in parts, through the same steps.
  friend class KeptPage;

  // References name at most this parameter: the number is a signed byte.
  static constexpr std::size_t kCountedValues = 128;

  // An expansion that writes more than this is nearly always a mistake.
  static constexpr std::uint64_t kHugeExpansion = std::uint64_t{1} << 30;

  // What a page invocation writes, added up over its macros once each is explored.
  class WrittenSize {
   public:
    explicit WrittenSize(const Occurrence& occurrence) : occurrence_(occurrence) {}
    void add(BodyGraph& graph, std::uint32_t index) {
      if (graph.cyclic(index)) {
        sized_ = false;
        return;
      }
      if (value_sizes_.empty() && graph.highest_reference(index) > 0) measure_values();
      size_ = saturating_add(size_, graph.expansion_size(index, value_sizes_));
    }
    [[nodiscard]] bool huge() const { return sized_ && size_ > kHugeExpansion; }
    // The warning that says so.
    [[nodiscard]] Finding finding() const;

   private:
    void measure_values();

    const Occurrence& occurrence_;
    std::uint64_t size_ = 0;
    bool sized_ = true;
    std::vector<std::uint64_t> value_sizes_;
  };

  // The first page invocation of `index`, at `at`: explores it and says what it reaches.
  void settle(std::uint32_t index, const Place& at) {
    graph_.explore(index);
    reach(index, at);
    if (bodies_ == BodyFindings::kReached) {
      check_nesting(index, at, true);
    } else {
      check_stop(index, at);
    }
    settled_[index] = 1;
  }
  // Prints the findings of every body that this expansion reaches for the first time, each
  // with the way from the page to it.
  void reach(std::uint32_t root, const Place& page_at);
  void print_body(std::uint32_t index);
  void check_references(std::uint32_t index, std::size_t values, Place at, std::uint32_t via);
  // `from` is where the expansion was invoked: a page's invocation, or the definition.
  void check_nesting(std::uint32_t index, Place from, bool from_page);
  void check_stop(std::uint32_t index, Place at);
  // Every finding goes out through here.
  void emit(Finding finding);
  void note_step(ReachStep step) {
    if (steps_ != nullptr) steps_->push_back(step);
  }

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
  // Nothing settled, reached or checked yet: the first report need not clear it.
  bool state_clear_ = true;
  // Rises whenever a check starts with the state or a kept page's check ends with it: a
  // kept page whose check ended at the present turn knows the state as its own.
  std::uint64_t state_turn_ = 0;
  // While a kept page works a part out: where its findings go instead of the report, and
  // where the questions its reaches ask are noted.
  std::vector<Finding>* capture_ = nullptr;
  std::vector<ReachStep>* steps_ = nullptr;
  // What one page invocation is found to have, kept between invocations for its room.
  std::vector<Finding> page_findings_;

  // Findings go to `findings`, and questions to `steps`, while it lives.
  class Capture {
   public:
    Capture(ExpansionChecker& checker, std::vector<Finding>& findings,
            std::vector<ReachStep>& steps)
        : checker_(checker) {
      checker_.capture_ = &findings;
      checker_.steps_ = &steps;
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    ~Capture() {
      checker_.capture_ = nullptr;
      checker_.steps_ = nullptr;
    }

   private:
    ExpansionChecker& checker_;
  };
};

}  // namespace folixa::check

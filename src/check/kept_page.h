// A page's check kept from one version of the page to the next, for a front end that checks
// a page after every edit (a language server). What each invocation found by itself is kept
// with it, and so is what the first invocation of each macro found and asked of the check's
// state (what had been reached, which counts of values had been checked). An edit is scanned
// again from the first invocation whose findings could see it to where the scan meets the
// one before again; then the page is replayed in order: each invocation's findings are handed
// on again, moved with it, and a first invocation is worked out again only where its
// questions now have other answers. The findings, their places and their order are those of
// a whole check of the page.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "check/expansion_check.h"
#include "check/report.h"

namespace folixa::check {

// What one version of a text became in the next: the bytes [from, old_end) of the one are
// [from, new_end) of the other, and everything else is the same.
struct PageEdit {
  std::uint64_t from = 0;
  std::uint64_t old_end = 0;
  std::uint64_t new_end = 0;
};

// The edit between two versions: their longest common start, then their longest common end
// in what is left.
PageEdit edit_between(std::string_view before, std::string_view after);

class KeptPage {
 public:
  // The page that findings call `file`, checked by `checker` (which must outlive it). The
  // checker may serve other checks between this page's.
  KeptPage(ExpansionChecker& checker, FileId file) : checker_(checker), file_(file) {}

  // Checks `text` whole; its findings go to `report`.
  void check(std::string_view text, Report& report);
  // Checks `text`, which is the text checked last changed by `edit`.
  void check(std::string_view text, const PageEdit& edit, Report& report);

 private:
  // The first page invocation of a macro: what it asked to find what it found, which is
  // `count` findings of its invocation's `reached` from `first` on.
  struct Event {
    std::uint32_t macro = kNoMacro;
    std::vector<ReachStep> steps;
    std::size_t first = 0;
    std::size_t count = 0;
  };
  // What an invocation found by itself, and what its macros found there, as the last check
  // found them.
  struct Found {
    std::vector<Finding> rules;    // the invocation rules', before its macros'
    std::vector<Finding> reached;  // its macros': their first invocations', and their counts
    std::vector<Finding> size;     // what it writes, after them
    std::vector<Event> events;
    std::vector<ReachStep> counted;  // the counts of values it was the first to check
  };
  // An invocation of the page, or a malformed one. Offsets are in the text checked last. A
  // quiet one is kept only now and then, as a place where a scan can start and meet.
  struct Element {
    std::uint64_t begin = 0;  // its "@"
    std::uint64_t end = 0;    // where the scan goes on after it
    // Its findings look at the bytes before this; one past the text's end when they look
    // at where the text ends.
    std::uint64_t sees = 0;
    std::uint32_t first_macro = kNoMacro;  // of its name, when a macro bears it
    std::uint8_t values = 0;               // how many, counted up to what references name
    bool quiet = false;     // it says nothing wherever it stands, whatever came before it
    bool unclosed = false;  // a list that the text ends before closing: a "}" after it closes it
    std::unique_ptr<Found> found;  // unless quiet
  };
  class Rescan;

  // A quiet invocation is kept when the one kept before it ends this many bytes earlier:
  // what an edit's scan goes over besides what the edit reaches is about this much.
  static constexpr std::uint64_t kQuietSpacing = 1024;

  // Scans `text` from the end of element `first` - 1 (or its start) on, in place of the old
  // elements from `first`, until it meets the old scan again past `edit`.
  void rescan(std::string_view text, std::size_t first, const PageEdit& edit);
  // The first element whose findings may change with `edit`, in `text` as it is now.
  [[nodiscard]] std::size_t first_seeing(std::string_view text, const PageEdit& edit) const;
  Element invocation_element(const Occurrence& occurrence, const Resolution& resolution);
  Element malformed_element(const Malformed& what, const ScannedText& where);
  // Hands every finding of the page to `report`, in the order of a whole check. When the
  // checker's state is `ready`, it is what the elements before `from` leave, and their
  // findings are handed on as they are.
  void replay(Report& report, std::size_t from, bool ready);
  // Whether the checker's state is what the last replay left.
  [[nodiscard]] bool state_is_mine() const { return checker_.state_turn_ == turn_; }
  // Undoes what `element` settled, reached and checked.
  void undo(const Element& element);
  // Works the first page invocation of `macro` at `at` out, its findings into `findings`.
  Event first_invocation(std::uint32_t macro, const Place& at, std::vector<Finding>& findings);
  // Whether `event`'s questions have the same answers now; if so, what it reached and
  // checked is so now too.
  bool still_holds(const Event& event);
  [[nodiscard]] bool answer(const ReachStep& step) const;
  void set(const ReachStep& step, bool answer);

  ExpansionChecker& checker_;
  FileId file_;
  std::uint64_t turn_ = 0;         // the checker's state turn that the last replay ended
  std::vector<Element> elements_;  // in the order of the text, the quiet ones now and then
  Found scratch_;                  // an element's findings, while it may still be quiet
};

}  // namespace folixa::check

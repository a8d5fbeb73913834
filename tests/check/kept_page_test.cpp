// A page's check kept between edits gives the findings of a whole check of each version, in
// order and places included: random macro files, random pages and random edits, against the
// same checker checking every version whole, and against a checker made anew for each one.
#include "check/kept_page.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "check/definitions.h"
#include "check/expansion_check.h"
#include "check/report.h"
#include "expander/clock.h"
#include "macros/loader.h"
#include "textio/byte_stream.h"
#include "textio/text_reader.h"

namespace folixa::check {
namespace {

constexpr FileId kMacros = 0;
constexpr FileId kPage = 1;

// Every finding the report hands on, written out whole.
class Written final : public FindingSink {
 public:
  void take(const Finding& finding, const Report& /*report*/) override {
    std::string line = std::to_string(static_cast<int>(finding.severity)) + " " +
                       std::string(rule_code(finding.rule)) + " " + place(finding.place) + " " +
                       finding.text;
    for (const Note& note : finding.notes) line += " | " + place(note.place) + " " + note.text;
    for (const Fix& fix : finding.fixes) {
      line += " | fix " + fix.title;
      for (const Edit& edit : fix.edits) line += " " + place(edit.range) + "=" + edit.text;
    }
    lines.push_back(std::move(line));
  }
  std::vector<std::string> lines;

 private:
  static std::string place(const Place& at) {
    return std::to_string(at.file) + ":" + std::to_string(at.offset) + "-" + std::to_string(at.end);
  }
};

// A macro file loaded, and checkers made on it.
class Macros {
 public:
  explicit Macros(const std::string& raw) {
    ViewSource source(raw);
    TextReader reader(source);
    loaded_ = lee_macros(reader, nullptr);
    lista_ = ListaMacros(loaded_.macros);
    Written ignored;
    Report report(ignored, false);
    report.add_file("m", *loaded_.text);
    loads_ = check_definitions(loaded_, lista_, *loaded_.text, kMacros, report);
  }
  [[nodiscard]] bool loads() const { return loads_; }
  std::unique_ptr<ExpansionChecker> checker(Report& report) const {
    return std::make_unique<ExpansionChecker>(
        MacroSource{lista_, loaded_.places, *loaded_.text, kMacros}, report, reloj_);
  }

 private:
  LoadedFile loaded_;
  ListaMacros lista_;
  bool loads_ = false;
  FixedClock reloj_{{2026, 1, 2}};
};

class Random {
 public:
  explicit Random(unsigned seed) : engine_(seed) {}
  std::size_t below(std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(engine_);
  }
  bool one_in(std::size_t n) { return below(n) == 0; }
  template <typename T>
  const T& pick(const std::vector<T>& from) {
    return from[below(from.size())];
  }

 private:
  std::mt19937 engine_;
};

const std::vector<std::string> kNames = {"a",    "b",     "c",       "ab", "ba", "nada", "par1",
                                         "par2", "fecha", "fichero", "d0", "x0", "x30"};

// A piece of a page or a body: text, invocations well or badly formed, lists with quotes.
std::string piece(Random& random) {
  const std::string& name = random.pick(kNames);
  switch (random.below(16)) {
    case 0:
      return "text ";
    case 1:
      return "\n";
    case 2:
      return "@@";
    case 3:
      return "@" + name + " ";
    case 4:
      return "@" + name + "{";
    case 5:
      return "@" + name + "{v,\"w,}\" rest";
    case 6:
      return "@" + name + "{u};";
    case 7:
      return "@fichero{missing.txt}";
    case 8:
      return "}";
    case 9:
      return "@" + name + "{@a;,y}";
    case 10:
      return "@" + name;
    default:
      return "@" + name + ";";
  }
}

std::string macro_file(Random& random) {
  std::string file = "#vorne file#\n";
  const std::size_t count = 2 + random.below(8);
  for (std::size_t k = 0; k < count; ++k) {
    file += "@macro " + random.pick(std::vector<std::string>{"a", "b", "c", "ab", "ba"}) + "\n";
    if (random.one_in(3)) file += "@pars " + std::to_string(random.below(3)) + "\n";
    const std::size_t pieces = random.below(5);
    for (std::size_t p = 0; p < pieces; ++p) {
      std::string body_piece = piece(random);
      // A body's "@" piece with no end cut short would end the definition: kept whole.
      if (body_piece.find('\n') != std::string::npos)
        body_piece = "@par" + std::to_string(k % 3) + ";";
      file += body_piece;
    }
    file += "\n@end macro\n";
  }
  // Now and then an expansion too deep, and one too large.
  if (random.one_in(8)) {
    for (int k = 0; k <= 1000; ++k) {
      file += "@macro d" + std::to_string(k) + "\n@d" + std::to_string(k + 1) + ";\n@end macro\n";
    }
  }
  if (random.one_in(4)) {
    file += "@macro x0\nab\n@end macro\n";
    for (int k = 1; k <= 30; ++k) {
      const std::string below = "@x" + std::to_string(k - 1) + ";";
      file += "@macro x" + std::to_string(k) + "\n" + below + below + "\n@end macro\n";
    }
  }
  return file;
}

std::string page(Random& random, std::size_t pieces) {
  std::string text;
  for (std::size_t k = 0; k < pieces; ++k) text += piece(random);
  return text;
}

// The text with a random piece of it replaced by random pieces.
std::string edited(Random& random, const std::string& text) {
  const std::size_t from = random.below(text.size() + 1);
  const std::size_t length =
      random.one_in(3) ? 0 : random.below(std::min<std::size_t>(12, text.size() - from) + 1);
  std::string added;
  const std::size_t pieces = random.below(3);
  for (std::size_t k = 0; k < pieces; ++k) added += piece(random);
  if (random.one_in(3)) added = added.substr(0, random.below(added.size() + 1));
  if (random.one_in(6)) added = std::string(1, "@{};\"\n, x"[random.below(9)]);
  return text.substr(0, from) + added + text.substr(from + length);
}

bool has_recursion(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (line.find(" recursion ") != std::string::npos) return true;
  }
  return false;
}

// Checks `versions` versions of a page of about `pieces` pieces, each an edit of the one
// before, for each seed.
void expect_whole_checks(unsigned seeds, std::size_t pieces, int versions) {
  for (unsigned seed = 1; seed <= seeds; ++seed) {
    Random random(seed);
    const Macros macros(macro_file(random));
    if (!macros.loads()) continue;
    Written unused;
    Report first(unused, false);
    const std::unique_ptr<ExpansionChecker> kept_checker = macros.checker(first);
    const std::unique_ptr<ExpansionChecker> whole_checker = macros.checker(first);
    KeptPage kept(*kept_checker, kPage);
    // Another page kept by the same checker, checked now and then between this one's edits,
    // and the checker's own page walk: neither may leave anything behind.
    KeptPage other(*kept_checker, kPage);
    std::string text = page(random, random.below(pieces));
    for (int version = 0; version < versions; ++version) {
      const std::string before = text;
      if (version > 0) text = edited(random, text);
      if (random.one_in(4)) {
        Written ignored;
        Report other_report(ignored, false);
        const std::string other_text = page(random, random.below(pieces));
        if (random.one_in(2)) {
          other.check(other_text, other_report);
        } else {
          kept_checker->start_report(other_report);
          kept_checker->check_page(other_text, kPage);
        }
        // Where a recursion is found depends on the pages checked before: both checkers see
        // the same ones.
        whole_checker->start_report(other_report);
        whole_checker->check_page(other_text, kPage);
      }
      Written kept_found;
      Report kept_report(kept_found, false);
      if (version == 0) {
        kept.check(text, kept_report);
      } else {
        kept.check(text, edit_between(before, text), kept_report);
      }
      // The same checker, every version checked whole.
      Written whole_found;
      Report whole_report(whole_found, false);
      whole_checker->start_report(whole_report);
      whole_checker->check_page(text, kPage);
      ASSERT_EQ(kept_found.lines, whole_found.lines)
          << "seed " << seed << " version " << version << " page:\n"
          << text << "\nwas:\n"
          << before;
      // A checker made anew explores the macros in this page's order: only where a recursion
      // is found may it find it at another call.
      Written fresh_found;
      Report fresh_report(fresh_found, false);
      macros.checker(fresh_report)->check_page(text, kPage);
      if (!has_recursion(fresh_found.lines) && !has_recursion(kept_found.lines)) {
        ASSERT_EQ(kept_found.lines, fresh_found.lines) << "seed " << seed << " version " << version;
      }
    }
  }
}

TEST(KeptPageTest, EditsGiveTheFindingsOfAWholeCheck) {
  expect_whole_checks(100, 40, 30);
}

// Long pages, where only some of the invocations that say nothing are kept.
TEST(KeptPageTest, EditsOfLongPagesGiveTheFindingsOfAWholeCheck) {
  expect_whole_checks(20, 1200, 15);
}

TEST(KeptPageTest, TheEditBetweenTwoTexts) {
  struct Case {
    std::string before, after;
    PageEdit edit;
  };
  const std::string long_text(10000, 'x');
  const std::vector<Case> cases = {
      {"", "", {0, 0, 0}},
      {"abc", "abc", {3, 3, 3}},
      {"abc", "abXc", {2, 2, 3}},
      {"aaaa", "aa", {2, 4, 2}},
      {"", "new", {0, 0, 3}},
      {long_text + "a" + long_text, long_text + "bb" + long_text, {10000, 10001, 10002}},
  };
  for (const Case& c : cases) {
    const PageEdit edit = edit_between(c.before, c.after);
    EXPECT_EQ(edit.from, c.edit.from) << c.after.size();
    EXPECT_EQ(edit.old_end, c.edit.old_end) << c.after.size();
    EXPECT_EQ(edit.new_end, c.edit.new_end) << c.after.size();
  }
}

}  // namespace
}  // namespace folixa::check

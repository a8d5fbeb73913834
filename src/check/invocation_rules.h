// The checks of a single invocation, wherever it stands: what folixa reports for it or does
// with it silently, from its name's resolution and its values alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "check/report.h"
#include "check/suggest.h"
#include "expander/parameters.h"
#include "expander/resolution.h"
#include "expander/scanner.h"
#include "macros/loader.h"
#include "macros/macro.h"

namespace folixa::check {

// Where a text that is scanned lies: in `file`, from offset `base` on.
struct ScannedText {
  std::string_view text;
  FileId file;
  std::uint64_t base;
  bool in_page;

  [[nodiscard]] Place place_of(const char* at) const {
    return {file, base + static_cast<std::uint64_t>(at - text.data())};
  }
};

// An invocation as the scan reported it, in its text.
struct Occurrence {
  const Invocation& invocation;
  const ScannedText& where;

  [[nodiscard]] Place place_of(const char* at) const { return where.place_of(at); }
  [[nodiscard]] Place place() const { return place_of(invocation.at); }
  [[nodiscard]] std::size_t values() const {
    return invocation.valores == nullptr ? 0 : invocation.valores->size();
  }
};

class InvocationRules {
 public:
  InvocationRules(const ListaMacros& lista_macros, const std::vector<MacroPlace>& places,
                  FileId macro_file)
      : lista_macros_(lista_macros), places_(places), macro_file_(macro_file) {}

  // Appends to `out` what is wrong with the invocation.
  void check(const Occurrence& occurrence, const Resolution& resolution, std::vector<Finding>& out);
  // The finding of a malformed invocation: why, and what folixa drops of it.
  [[nodiscard]] Finding malformed(const Malformed& what, const ScannedText& where) const;

  // What including `name` writes, as far as the check has seen the file (0 when it cannot
  // be included).
  [[nodiscard]] std::uint64_t inclusion_size(std::string_view name) const;

 private:
  struct Inclusion {
    int error = 0;
    std::uint64_t size = 0;
  };

  void check_values(const Occurrence& occurrence, std::vector<Finding>& out);
  static void check_list_end(const Occurrence& occurrence, std::vector<Finding>& out);
  void check_inclusion(const Occurrence& occurrence, std::vector<Finding>& out);
  std::string unknown_name_text(std::string_view nombre);

  const ListaMacros& lista_macros_;
  const std::vector<MacroPlace>& places_;
  FileId macro_file_;
  std::unordered_map<std::string, Inclusion> inclusions_;
  std::unordered_map<std::string, std::string> unknown_texts_;
  std::unique_ptr<NameIndex> known_names_;  // for suggestions, built on first need
  ListaParametros scratch_;
};

}  // namespace folixa::check

// The checks of a single invocation, wherever it stands: what folixa reports for it or does
// with it silently, from its name's resolution and its values alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "check/hashed_index.h"
#include "check/macro_source.h"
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

  [[nodiscard]] std::uint64_t offset_of(const char* at) const {
    return base + static_cast<std::uint64_t>(at - text.data());
  }
  [[nodiscard]] Place place_of(const char* at) const { return {file, offset_of(at)}; }
  // The bytes [begin, end) of the text.
  [[nodiscard]] Place range_of(const char* begin, const char* end) const {
    return {file, offset_of(begin), offset_of(end)};
  }
};

// An invocation as the scan reported it, in its text.
struct Occurrence {
  const Invocation& invocation;
  const ScannedText& where;

  [[nodiscard]] Place place_of(const char* at) const { return where.place_of(at); }
  // The whole invocation, from its "@" to just after its ";" or "}".
  [[nodiscard]] Place place() const { return where.range_of(invocation.at, invocation.end); }
  // Its name, between the "@" and the ";" or "{".
  [[nodiscard]] Place name() const {
    return where.range_of(invocation.nombre.data(),
                          invocation.nombre.data() + invocation.nombre.size());
  }
  [[nodiscard]] std::size_t values() const {
    return invocation.valores == nullptr ? 0 : invocation.valores->size();
  }
};

// What is said of a name that nothing resolves, and the name to suggest in its place (empty
// when none is close): the finding's text, for every front end that describes the name.
struct UnknownName {
  std::string text;
  std::string suggestion;
};
UnknownName describe_unknown(const NameIndex& known, std::string_view nombre);

class InvocationRules {
 public:
  // Included files are looked for in `include_folder` as folixa run there looks for them;
  // empty: in the working directory.
  InvocationRules(const MacroSource& macros, std::string include_folder)
      : macros_(macros), lista_macros_(macros.lista), include_folder_(std::move(include_folder)) {}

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
  // A name found unknown, kept in unknown_names_, and the known name closest to it, a view
  // of the macro list (empty when none is close).
  struct KnownUnknown {
    std::string_view name;
    std::string_view suggestion;
  };

  void check_values(const Occurrence& occurrence, std::vector<Finding>& out);
  static void check_list_end(const Occurrence& occurrence, std::vector<Finding>& out);
  void check_inclusion(const Occurrence& occurrence, std::vector<Finding>& out);
  // The name to suggest for `nombre`, looked for once however often it stands.
  std::string_view suggestion_for(std::string_view nombre);

  MacroSource macros_;
  const ListaMacros& lista_macros_;
  std::string include_folder_;
  std::unordered_map<std::string, Inclusion> inclusions_;
  // Every name found unknown so far.
  HashedIndex unknown_index_;
  std::vector<KnownUnknown> unknown_;
  TextArena unknown_names_;
  std::unique_ptr<NameIndex> known_names_;  // for suggestions, built on first need
  ListaParametros scratch_;
};

}  // namespace folixa::check

// The macro file as folixa reads it, checked for what folixa does with it without a word:
// a header it refuses, definitions that no invocation can reach, end lines it does not see,
// comments that start definitions.
#pragma once

#include <cstdint>
#include <string_view>

#include "check/report.h"
#include "expander/scanner.h"
#include "macros/loader.h"
#include "macros/macro.h"

namespace folixa::check {

// Which findings of the file's structure are said.
enum class StructureFindings : std::uint8_t {
  kAll,
  kErrors,  // what folixa reports, stops on or silently loses a definition to
  kStops,   // only what stops folixa: the rest is for a check of the macro file alone
};

// Prints the findings of the file's structure, in file order. `lista_macros` holds the
// macros of `loaded`; `text` is the file as read (CRs dropped). Returns false when folixa
// stops on the file, after saying why.
bool check_definitions(const LoadedFile& loaded, const ListaMacros& lista_macros,
                       std::string_view text, FileId file, Report& report,
                       StructureFindings said = StructureFindings::kAll);

// Whether an invocation can reach a macro of this name at all.
inline bool invocable(std::string_view name) {
  return name_defect(name).defect == NameDefect::kNone;
}

}  // namespace folixa::check

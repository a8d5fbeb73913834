// The macro file as folixa reads it, checked for what folixa does with it without a word:
// a header it refuses, definitions that no invocation can reach, end lines it does not see,
// comments that start definitions.
#pragma once

#include <string_view>

#include "check/report.h"
#include "macros/loader.h"
#include "macros/macro.h"

namespace folixa::check {

// Prints every finding of the file's structure, in file order. `lista_macros` holds the
// macros of `loaded`; `text` is the file as read (CRs dropped). Returns false when folixa
// stops on the file, after saying why. Without `warnings`, only the errors are printed: what
// stops folixa.
bool check_definitions(const LoadedFile& loaded, const ListaMacros& lista_macros,
                       std::string_view text, FileId file, Report& report, bool warnings = true);

// Whether an invocation can reach a macro of this name at all.
bool invocable(std::string_view name);

}  // namespace folixa::check

// Loading the macro definition file.
#pragma once

#include "macros/macro.h"
#include "textio/console.h"
#include "textio/text_reader.h"

namespace folixa {

// Reads every definition of the macro file into the list, printing the parameter count of
// each macro that declares one. An invalid header, a body too large or a file that ends
// inside a definition print their message and stop the run (RunStopped).
ListaMacros carga_macros(TextReader& fich_macros, Console& consola);

}  // namespace folixa

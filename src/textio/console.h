// The console is a text stream like any other; a fatal condition prints its message there and
// ends the run through one exception, which the driver turns into exit status 1.
#pragma once

#include <string_view>

#include "textio/text_writer.h"

namespace folixa {

using Console = TextWriter;

// Thrown once a fatal message has been printed; the run ends with status 1.
struct RunStopped {};

[[noreturn]] inline void fatal(Console& console, std::string_view message) {
  console.write(message);
  throw RunStopped{};
}

}  // namespace folixa

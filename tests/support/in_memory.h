// Runs the library on in-memory files: a macro file, a text, included files and a fixed date.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "expander/clock.h"
#include "expander/expansion.h"
#include "textio/byte_stream.h"

namespace folixa::testing {

// Included files served from memory; remembers every name asked for.
class MemoryIncludes final : public IncludeFiles {
 public:
  explicit MemoryIncludes(std::map<std::string, std::string> files = {})
      : files_(std::move(files)) {}
  std::unique_ptr<ByteSource> open(std::string_view name) override {
    asked.emplace_back(name);
    const auto found = files_.find(std::string(name));
    if (found == files_.end()) return nullptr;
    return std::make_unique<MemorySource>(found->second, 3);
  }
  std::vector<std::string> asked;

 private:
  std::map<std::string, std::string> files_;
};

struct Expanded {
  std::string output;    // destination bytes, as written (LF as CR LF)
  std::string console;   // console bytes, as written
  bool stopped = false;  // the run stopped on a fatal condition
};

// Loads `macro_file` (its header added in front) and expands `text` with it.
Expanded expand(std::string_view macro_file, std::string_view text,
                std::map<std::string, std::string> files = {}, Fecha fecha = {1999, 12, 21});

// The macro file header line.
inline constexpr std::string_view kHeader = "#vorne file#\n";

// "a\nb" with every LF as CR LF, the way a text stream writes it.
std::string dos(std::string_view text);

}  // namespace folixa::testing

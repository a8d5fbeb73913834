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

namespace folixa::test_support {

// Serves `data` at most `chunk` bytes a read, and fails read number `failing` (from 1),
// as a disk does that stops answering; the end, too, is a read that can fail.
class FailingSource final : public ByteSource {
 public:
  FailingSource(std::string data, std::size_t chunk, int failing)
      : source_(std::move(data), chunk), failing_(failing) {}
  std::ptrdiff_t read(char* buffer, std::size_t capacity) override {
    if (++reads_ == failing_) return -1;
    return source_.read(buffer, capacity);
  }

 private:
  MemorySource source_;
  int failing_;
  int reads_ = 0;
};

// Included files served from memory, three bytes a read; a file named in `failing` fails
// on that read. Remembers every name asked for and every file copied whole.
class MemoryIncludes final : public IncludeFiles {
 public:
  explicit MemoryIncludes(std::map<std::string, std::string> files = {},
                          std::map<std::string, int> failing = {})
      : files_(std::move(files)), failing_(std::move(failing)) {}
  std::unique_ptr<ByteSource> open(std::string_view name) override {
    asked.emplace_back(name);
    const auto found = files_.find(std::string(name));
    if (found == files_.end()) return nullptr;
    const auto fails = failing_.find(std::string(name));
    return std::make_unique<FailingSource>(found->second, 3,
                                           fails == failing_.end() ? 0 : fails->second);
  }
  void copied(std::string_view name) override { copied_whole.emplace_back(name); }
  // The same files, failing the same way, with nothing asked yet.
  [[nodiscard]] MemoryIncludes fresh() const { return MemoryIncludes(files_, failing_); }
  std::vector<std::string> asked;
  std::vector<std::string> copied_whole;

 private:
  std::map<std::string, std::string> files_;
  std::map<std::string, int> failing_;
};

struct Expanded {
  std::string output;    // destination bytes, as written (LF as CR LF)
  std::string console;   // console bytes, as written
  bool stopped = false;  // the run stopped on a fatal condition
};

// Loads `macro_file` (its header added in front) and expands `text` with it.
Expanded expand(std::string_view macro_file, std::string_view text,
                std::map<std::string, std::string> files = {}, Fecha fecha = {1999, 12, 21});

// The same with included files served by `includes`.
Expanded expand(std::string_view macro_file, std::string_view text, MemoryIncludes& includes,
                Fecha fecha = {1999, 12, 21});

// The macro file header line.
inline constexpr std::string_view kHeader = "#vorne file#\n";

// "a\nb" with every LF as CR LF, the way a text stream writes it.
std::string dos(std::string_view text);

}  // namespace folixa::test_support

// Included files from disk, in a private folder: what an inclusion writes.
#pragma once

#include <memory>
#include <string>

#include "expander/disk_includes.h"
#include "support/temp_folder.h"
#include "textio/text_reader.h"
#include "textio/text_writer.h"

namespace folixa {

class DiskIncludesTest : public test_support::TempFolderTest {
 protected:
  // What an inclusion of `name` writes, as the directive has it (kept, or read anew), or
  // "<refused>".
  static std::string include(DiskIncludes& includes, const std::string& name) {
    if (const std::string* written = includes.kept(name)) return *written;
    const std::unique_ptr<ByteSource> source = includes.open(name);
    if (!source) return "<refused>";
    TextReader reader(*source);
    std::string delivered;
    reader.read_all(delivered);
    return as_written(delivered);
  }
};

}  // namespace folixa

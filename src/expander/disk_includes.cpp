#include "expander/disk_includes.h"

#include "textio/files.h"

namespace folixa {

std::unique_ptr<ByteSource> DiskIncludes::open(std::string_view name) {
  if (same_file(name, destination_)) return nullptr;
  return FileSource::open(name);
}

}  // namespace folixa

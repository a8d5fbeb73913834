// Included files taken from disk, relative to the working directory.
#pragma once

#include <string>

#include "expander/expansion.h"

namespace folixa {

class DiskIncludes final : public IncludeFiles {
 public:
  // `destination` is the file being written: including it would read it while it grows.
  explicit DiskIncludes(std::string destination) : destination_(std::move(destination)) {}
  std::unique_ptr<ByteSource> open(std::string_view name) override;

 private:
  std::string destination_;
};

}  // namespace folixa

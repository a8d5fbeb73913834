/*
 * Copies bytes out of memory, one source advancing a position and the other shortening its view;
 * both return 0 once nothing is left.
 */
#include "textio/byte_stream.h"

#include <algorithm>
#include <cstring>

namespace folixa {

std::ptrdiff_t MemorySource::read(char* buffer, std::size_t capacity) {
  const std::size_t count = std::min({capacity, chunk_, data_.size() - position_});
  std::memcpy(buffer, data_.data() + position_, count);
  position_ += count;
  return static_cast<std::ptrdiff_t>(count);
}

std::ptrdiff_t ViewSource::read(char* buffer, std::size_t capacity) {
  const std::size_t count = std::min(capacity, data_.size());
  // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
  if (count > 0) std::memcpy(buffer, data_.data(), count);
  data_.remove_prefix(count);
  return static_cast<std::ptrdiff_t>(count);
}

}  // namespace folixa

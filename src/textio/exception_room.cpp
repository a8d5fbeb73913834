// What every program asks first, on every system: whether the C++ runtime could set aside
// the room it raises exceptions from.
#include <cstdlib>
#include <memory>

#include "textio/process.h"

namespace folixa {

namespace {

// What libstdc++ sets aside for exceptions (its emergency pool: 64 objects of 1 KiB and their
// headers, about 72 KiB on x86-64). When the heap could not give that much before main, it
// cannot give it now either.
constexpr std::size_t kExceptionReserve = std::size_t{72} << 10;

}  // namespace

bool room_for_exceptions() {
  // Not new (std::nothrow): libstdc++ makes it of the new that raises std::bad_alloc, and
  // raising is what cannot be done here.
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc)
  const std::unique_ptr<void, decltype(&std::free)> probe(std::malloc(kExceptionReserve),
                                                          &std::free);
  return probe != nullptr;
}

}  // namespace folixa

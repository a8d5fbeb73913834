// What every program asks first, on every system: whether the C++ runtime could set aside
// the room it raises exceptions from.
#include <cstdlib>

#include "textio/process.h"

namespace folixa {

namespace {

// What libstdc++ sets aside for exceptions (its emergency pool: 64 objects of 1 KiB and their
// headers, about 72 KiB on x86-64). When the heap could not give that much before main, it
// cannot give it now either. Below the size the C library maps on its own: the probe costs
// no system call of its own.
constexpr std::size_t kExceptionReserve = std::size_t{72} << 10;

}  // namespace

bool room_for_exceptions() {
  // Not new (std::nothrow): libstdc++ makes it of the new that raises std::bad_alloc, and
  // raising is what cannot be done here. Called through a pointer the compiler cannot see
  // through: clang leaves out an allocation that is freed unused, and takes it to have
  // succeeded.
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc)
  void* (*volatile const allocate)(std::size_t) = std::malloc;
  void* probe = allocate(kExceptionReserve);
  std::free(probe);  // NOLINT(cppcoreguidelines-no-malloc)
  return probe != nullptr;
}

}  // namespace folixa

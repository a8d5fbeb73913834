// What a parameter list costs besides the text of its values. This program counts every
// byte asked of operator new, so it runs apart from the other tests.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

#include "support/in_memory.h"

namespace {

// Bytes held through operator new now, and the most held at once since the last reset: the
// replaced operator new has nowhere else to keep them.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
std::atomic<std::size_t> held{0};
std::atomic<std::size_t> peak{0};
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

// Every block carries its size in front of it, so that a delete knows what it gives back.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* counted_new(std::size_t size) {
  void* block = std::malloc(size + kHeader);  // NOLINT(cppcoreguidelines-no-malloc)
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  const std::size_t now = held += size;
  for (std::size_t seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
  }
  return static_cast<char*>(block) + kHeader;
}

void counted_delete(void* pointer) noexcept {
  if (pointer == nullptr) return;
  void* block = static_cast<char*>(pointer) - kHeader;
  held -= *static_cast<std::size_t*>(block);
  std::free(block);  // NOLINT(cppcoreguidelines-no-malloc)
}

}  // namespace

void* operator new(std::size_t size) {
  return counted_new(size);
}
void* operator new[](std::size_t size) {
  return counted_new(size);
}
void operator delete(void* pointer) noexcept {
  counted_delete(pointer);
}
void operator delete[](void* pointer) noexcept {
  counted_delete(pointer);
}
void operator delete(void* pointer, std::size_t /*size*/) noexcept {
  counted_delete(pointer);
}
void operator delete[](void* pointer, std::size_t /*size*/) noexcept {
  counted_delete(pointer);
}

namespace folixa {
namespace {

// Four million empty values: a text of commas. Every value may cost 8 bytes; the run's
// buffers, the index of the first values and a half-used last block come on top, once.
TEST(ParameterMemory, AValueCostsAtMost8BytesBesidesItsText) {
  constexpr std::size_t kValues = 4'000'000;
  constexpr std::size_t kPerValue = 8;
  constexpr std::size_t kOnce = std::size_t{4} << 20;
  const std::string text = "@x{" + std::string(kValues - 1, ',') + "}";
  const std::size_t before = held;
  peak = before;
  const test_support::Expanded result = test_support::expand("", text);
  EXPECT_EQ(result.output, "@x;");
  EXPECT_LE(peak - before, kValues * kPerValue + kOnce) << (peak - before) / kValues;
}

}  // namespace
}  // namespace folixa

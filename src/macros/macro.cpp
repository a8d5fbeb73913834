#include "macros/macro.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "textio/bytes.h"
#include "textio/files.h"
#include "textio/process.h"

namespace folixa {

namespace {

// Whether a body is plain text and holds a newline, as MacroHead's flags, from a table of
// what each byte says: bodies are mostly short, and a look at each of their bytes costs less
// than two library searches.
std::uint8_t kind_of(std::string_view body) {
  constexpr std::size_t kShortBody = 64;
  constexpr std::uint8_t kAtSign = 1;
  static constexpr std::array<std::uint8_t, 256> kSays = [] {
    std::array<std::uint8_t, 256> says{};
    says['@'] = kAtSign;
    says['\n'] = MacroHead::kNewline;
    return says;
  }();
  std::uint8_t found = 0;
  if (body.size() <= kShortBody) {
    for (const char byte : body) found |= kSays[static_cast<unsigned char>(byte)];
  } else {
    if (body.find('@') != std::string_view::npos) found |= kAtSign;
    if (body.find('\n') != std::string_view::npos) found |= MacroHead::kNewline;
  }
  return static_cast<std::uint8_t>(((found & kAtSign) != 0 ? 0 : MacroHead::kPlain) |
                                   (found & MacroHead::kNewline));
}

// Copies a short name or body into a slot; an empty one may view no text at all.
void hold(char* out, std::string_view text) {
  if (text.size() <= kShortRun) {
    copy_short(out, text.data(), text.size());
  } else {
    std::memcpy(out, text.data(), text.size());
  }
}

}  // namespace

ListaMacros::ListaMacros(std::vector<_macro> macros, std::uint64_t seed)
    : ListaMacros(nullptr, std::move(macros), seed) {}

ListaMacros::ListaMacros(std::unique_ptr<const std::string> text, std::vector<_macro> macros,
                         std::uint64_t seed)
    : text_(std::move(text)), macros_(std::move(macros)), links_(macros_.size()), seed_(seed) {
  if (macros_.size() >= kNone / 4) throw std::length_error("too many macros");
  // At most half full, so that a miss ends after a probe or two.
  std::size_t capacity = 16;
  while (capacity < 2 * macros_.size()) capacity *= 2;
  // Room to start the slots at a multiple of their size: two to a cache line, none across.
  TextBlock block = allocate_text(capacity * sizeof(MacroHead) + alignof(MacroHead));
  void* start = block.get();
  std::size_t room = capacity * sizeof(MacroHead) + alignof(MacroHead);
  slots_ = static_cast<MacroHead*>(
      std::align(alignof(MacroHead), capacity * sizeof(MacroHead), start, room));
  std::uninitialized_default_construct_n(slots_, capacity);
  block_ = {block.release(), [](char* held) { TextFree()(held); }};
  capacity_ = capacity;
  mask_ = capacity - 1;
  // The macro after the last one of each name with more than one, where the next of that
  // name is chained: its slots are told by kMore.
  const auto last_of = std::make_unique_for_overwrite<std::uint32_t[]>(capacity);

  // One pass in file order. The names some way ahead are hashed first, so that their slots
  // are fetched while the current one is filled: a table larger than the cache is filled at
  // the pace of memory, not one miss after another.
  constexpr std::size_t kAhead = 16;
  std::array<std::uint64_t, kAhead> ahead{};
  for (std::size_t i = 0; i < std::min(kAhead, macros_.size()); ++i) {
    ahead[i] = hash(macros_[i].nombre);
    prefetch(ahead[i]);
  }
  for (std::size_t i = 0; i < macros_.size(); ++i) {
    const std::uint64_t hashed = ahead[i % kAhead];
    if (i + kAhead < macros_.size()) {
      ahead[i % kAhead] = hash(macros_[i + kAhead].nombre);
      prefetch(ahead[i % kAhead]);
    }
    const _macro& macro = macros_[i];
    const auto index = static_cast<std::uint32_t>(i);
    Link& link = links_[i];
    link.num_pars = macro.num_pars;
    link.flags = kind_of(macro.contenido);
    const auto check = static_cast<std::uint32_t>(hashed >> 32);
    for (std::size_t probe = hashed & mask_;; probe = (probe + 1) & mask_) {
      MacroHead& head = slots_[probe];
      if (head.first_ == kNone) {
        fill(head, index, check);
        break;
      }
      if (head.check_ == check && named(head, macro.nombre)) {
        links_[head.more() ? last_of[probe] : head.first_].next = index;
        head.flags_ |= MacroHead::kMore;
        last_of[probe] = index;
        break;
      }
    }
  }
}

void ListaMacros::fill(MacroHead& head, std::uint32_t index, std::uint32_t check) const {
  const _macro& macro = macros_[index];
  head.check_ = check;
  head.first_ = index;
  head.num_pars_ = macro.num_pars;
  head.flags_ = links_[index].flags;
  if (macro.nombre.size() > MacroHead::kHeld) return;
  head.name_size_ = static_cast<std::uint8_t>(macro.nombre.size());
  hold(head.held_, macro.nombre);
  if (macro.nombre.size() + macro.contenido.size() > MacroHead::kHeld) return;
  head.body_size_ = static_cast<std::uint8_t>(macro.contenido.size());
  hold(head.held_ + macro.nombre.size(), macro.contenido);
}

std::size_t ListaMacros::longest_probe() const {
  std::size_t longest = 0;
  for (std::size_t i = 0; i < capacity_; ++i) {
    if (slots_[i].first_ == kNone) continue;
    const std::size_t home = hash(macros_[slots_[i].first_].nombre) & mask_;
    longest = std::max(longest, ((i - home) & mask_) + 1);
  }
  return longest;
}

std::uint64_t ListaMacros::unpredictable_seed() {
  if (const std::optional<std::uint64_t> seed = system_random()) return *seed;
  // No entropy to be had: the clock and where the system placed this process's stack.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  std::uint64_t seed =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  seed ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&seed));
  return seed * 0xD6E8FEB86659FD93ULL;
}

DecimalNumber read_decimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  const std::size_t start = i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Unsigned arithmetic wraps, so the low bits stay right however long the digits run.
  std::uint64_t low = 0;
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    low = low * 10 + static_cast<std::uint64_t>(text[i] - '0');
    value = std::min(DecimalNumber::kBeyond, value * 10 + (text[i] - '0'));
  }
  if (negative) {
    low = 0 - low;
    value = -value;
  }
  return {value, static_cast<std::int8_t>(static_cast<std::uint8_t>(low & 0xFF)),
          text.substr(start, i - start)};
}

}  // namespace folixa

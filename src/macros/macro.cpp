#include "macros/macro.h"

#include <sys/random.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace folixa {

namespace {

// A fast hash for macro names, a word at a time, keyed by the run's seed: without it, the
// final mix can be inverted and names chosen that all share one slot.
std::uint64_t hash_name(std::string_view nombre, std::uint64_t seed) {
  std::uint64_t hash = seed ^ (0x9E3779B97F4A7C15ULL * (nombre.size() + 1));
  const char* next = nombre.data();
  std::size_t left = nombre.size();
  for (; left >= 8; next += 8, left -= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, next, 8);
    hash = (hash ^ word) * 0xFF51AFD7ED558CCDULL;
    hash ^= hash >> 32;
  }
  std::uint64_t word = 0;
  if (left > 0) std::memcpy(&word, next, left);
  hash ^= word;
  // The final mix of MurmurHash3: every input bit reaches the low bits, which pick the slot.
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDULL;
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53ULL;
  return hash ^ (hash >> 33);
}

}  // namespace

ListaMacros::ListaMacros(std::vector<_macro> macros, std::uint64_t seed)
    : ListaMacros(nullptr, std::move(macros), seed) {}

ListaMacros::ListaMacros(std::unique_ptr<const std::string> text, std::vector<_macro> macros,
                         std::uint64_t seed)
    : text_(std::move(text)), macros_(std::move(macros)), entries_(macros_.size()), seed_(seed) {
  if (macros_.size() >= kNone / 4) throw std::length_error("too many macros");
  // At most half full, so that a miss ends after a probe or two.
  std::size_t capacity = 16;
  while (capacity < 2 * macros_.size()) capacity *= 2;
  slots_.resize(capacity);
  mask_ = capacity - 1;
  // The names are hashed first, in file order: then the slot of a macro some way ahead can
  // be fetched while the current one is placed, for a table larger than the cache is
  // filled at the pace of memory, not one miss after another.
  std::vector<std::uint64_t> hashes(macros_.size());
  for (std::size_t i = 0; i < macros_.size(); ++i) {
    const _macro& macro = macros_[i];
    Entry& entry = entries_[i];
    entry.num_pars = macro.num_pars;
    entry.plain = macro.contenido.find('@') == std::string_view::npos;
    if (macro.nombre.size() <= Entry::kHeld) {
      entry.name_size = static_cast<std::uint8_t>(macro.nombre.size());
      // An empty name or body may view no text at all, and memcpy takes no null pointer.
      if (!macro.nombre.empty()) std::memcpy(entry.held, macro.nombre.data(), macro.nombre.size());
      if (macro.nombre.size() + macro.contenido.size() <= Entry::kHeld) {
        entry.body_size = static_cast<std::uint8_t>(macro.contenido.size());
        if (!macro.contenido.empty()) {
          std::memcpy(entry.held + macro.nombre.size(), macro.contenido.data(),
                      macro.contenido.size());
        }
      }
    }
    hashes[i] = hash_name(macro.nombre, seed_);
  }
  constexpr std::size_t kAhead = 16;
  // Walking backwards leaves each name's first macro in the table and chains the rest
  // behind it in file order.
  for (std::size_t i = macros_.size(); i-- > 0;) {
    if (i >= kAhead) __builtin_prefetch(&slots_[hashes[i - kAhead] & mask_], 1);
    const auto index = static_cast<std::uint32_t>(i);
    const std::uint64_t hash = hashes[i];
    for (std::size_t probe = hash & mask_;; probe = (probe + 1) & mask_) {
      Slot& slot = slots_[probe];
      if (slot.first == kNone) {
        slot = {static_cast<std::uint32_t>(hash), index};
        break;
      }
      if (slot.hash == static_cast<std::uint32_t>(hash) && named(slot.first, macros_[i].nombre)) {
        entries_[i].next = slot.first;
        slot.first = index;
        break;
      }
    }
  }
}

bool ListaMacros::named(std::uint32_t index, std::string_view nombre) const {
  const Entry& entry = entries_[index];
  return entry.name_size == Entry::kApart
             ? same_name(macros_[index].nombre, nombre)
             : same_name(std::string_view(entry.held, entry.name_size), nombre);
}

std::uint32_t ListaMacros::first_named(std::string_view nombre) const {
  if (slots_.empty()) return kNone;
  const std::uint64_t hash = hash_name(nombre, seed_);
  for (std::size_t probe = hash & mask_;; probe = (probe + 1) & mask_) {
    const Slot& slot = slots_[probe];
    if (slot.first == kNone) return kNone;
    if (slot.hash == static_cast<std::uint32_t>(hash) && named(slot.first, nombre)) {
      return slot.first;
    }
  }
}

std::size_t ListaMacros::longest_probe() const {
  std::size_t longest = 0;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].first == kNone) continue;
    const std::size_t home = hash_name(macros_[slots_[i].first].nombre, seed_) & mask_;
    longest = std::max(longest, ((i - home) & mask_) + 1);
  }
  return longest;
}

std::uint64_t ListaMacros::unpredictable_seed() {
  std::uint64_t seed = 0;
  if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof seed)) {
    return seed;
  }
  // No entropy to be had: the clock and where the system placed this process's stack.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  seed = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 32) ^
         static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&seed));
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

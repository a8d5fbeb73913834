// The macro list: every definition of the macro file, in file order, with an index by name.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace folixa {

// One macro definition. Its name and body are views of the macro file as read, which the
// list keeps: a file of many macros is loaded without a copy of either.
struct _macro {
  std::string_view nombre;     // held whole, whatever its length
  std::int8_t num_pars = 0;    // declared parameter count; 0 accepts any count
  std::string_view contenido;  // the body, its final newline removed
};

// Byte-for-byte equality for names, which are short: a few loads of fixed size, no library
// call and no loop.
inline bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const std::size_t size = a.size();
  constexpr std::size_t kShort = 16;
  if (size > kShort) return a == b;
  const auto same = [&](std::size_t at, auto word) {
    std::memcpy(&word, a.data() + at, sizeof word);
    decltype(word) other = 0;
    std::memcpy(&other, b.data() + at, sizeof other);
    return word == other;
  };
  if (size >= 8) return same(0, std::uint64_t{0}) && same(size - 8, std::uint64_t{0});
  if (size >= 4) return same(0, std::uint32_t{0}) && same(size - 4, std::uint32_t{0});
  return size == 0 || (a[0] == b[0] && a[size / 2] == b[size / 2] && a[size - 1] == b[size - 1]);
}

// A fast hash for macro names, a word at a time, keyed by the run's seed: without it, the
// final mix can be inverted and names chosen that all share one slot.
inline std::uint64_t hash_name(std::string_view nombre, std::uint64_t seed) {
  std::uint64_t hash = seed ^ (0x9E3779B97F4A7C15ULL * (nombre.size() + 1));
  const char* next = nombre.data();
  std::size_t left = nombre.size();
  for (; left > 8; next += 8, left -= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, next, 8);
    hash = (hash ^ word) * 0xFF51AFD7ED558CCDULL;
    hash ^= hash >> 32;
  }
  // The last one to eight bytes, in loads of fixed size that overlap: every byte is read.
  std::uint64_t word = 0;
  if (left >= 4) {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::memcpy(&low, next, 4);
    std::memcpy(&high, next + left - 4, 4);
    word = low | (std::uint64_t{high} << 32);
  } else if (left > 0) {
    word = static_cast<unsigned char>(next[0]) |
           (std::uint64_t{static_cast<unsigned char>(next[left / 2])} << 8) |
           (std::uint64_t{static_cast<unsigned char>(next[left - 1])} << 16);
  }
  hash ^= word;
  // The final mix of MurmurHash3: every input bit reaches the low bits, which pick the slot.
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDULL;
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53ULL;
  return hash ^ (hash >> 33);
}

// What carrying out an invocation needs of one macro: its count, whether its body is plain
// text (it holds no "@") and holds a newline, and the body.
struct MacroUse {
  std::uint32_t index;  // its place in the file
  std::int8_t num_pars;
  bool plain;
  bool newline;
  std::string_view body;
};

// The slot of a name in the list's index, where the first macro of that name is found: its
// name's hash and length, its count, its kind, and its name and body themselves when they
// are short. A look-up then reads one cache line, which holds the body it writes.
class MacroHead {
 public:
  // Whether another macro bears the name after this one.
  [[nodiscard]] bool more() const { return (flags_ & kMore) != 0; }
  [[nodiscard]] std::uint32_t first() const { return first_; }

  static constexpr std::uint8_t kPlain = 1;
  static constexpr std::uint8_t kNewline = 2;
  static constexpr std::uint8_t kMore = 4;

 private:
  friend class ListaMacros;
  static constexpr std::uint8_t kApart = UINT8_MAX;  // kept in the macro, not here
  static constexpr std::size_t kHeld = 20;

  std::uint32_t check_ = 0;           // the hash's high half
  std::uint32_t first_ = UINT32_MAX;  // the first macro of the name; none in an empty slot
  std::uint8_t name_size_ = kApart;
  std::uint8_t body_size_ = kApart;
  std::int8_t num_pars_ = 0;
  std::uint8_t flags_ = 0;
  char held_[kHeld] = {};  // the name, then the body
};
static_assert(sizeof(MacroHead) == 32);

// The list is kept in file order, which is the order of expansion; the index makes finding
// every macro of a name cost the same however many macros there are.
class ListaMacros {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  ListaMacros() = default;
  // The index hashes names with `seed`: chosen per run, so that nobody can pick names that
  // all land in one slot. What a look-up finds never depends on it.
  // The macros view `text`, which the list keeps from then on; without it, whatever they
  // view must outlive the list.
  explicit ListaMacros(std::vector<_macro> macros, std::uint64_t seed = unpredictable_seed());
  ListaMacros(std::unique_ptr<const std::string> text, std::vector<_macro> macros,
              std::uint64_t seed = unpredictable_seed());
  ListaMacros(const ListaMacros&) = delete;
  ListaMacros& operator=(const ListaMacros&) = delete;
  ListaMacros(ListaMacros&&) = default;
  ListaMacros& operator=(ListaMacros&&) = default;
  ~ListaMacros() = default;

  // What finding `nombre` starts from: its hash under this list's seed.
  [[nodiscard]] std::uint64_t hash(std::string_view nombre) const {
    return hash_name(nombre, seed_);
  }
  // Asks the processor for the slot of a name hashed so, which a look-up will read soon.
  // The slot after it is asked for too: a look-up that goes on to it finds it in the next
  // cache line half the time. Without a table the addresses are never read; a prefetch does
  // not fault.
  void prefetch(std::uint64_t hash) const {
    // As integers: GCC 12 drops both prefetches of the pair when they are made from pointers
    // under a test of the table.
    const auto at = reinterpret_cast<std::uintptr_t>(slots_) + (hash & mask_) * sizeof(MacroHead);
    const std::uintptr_t next = at + sizeof(MacroHead);
    __builtin_prefetch(reinterpret_cast<const void*>(at));    // NOLINT(performance-no-int-to-ptr)
    __builtin_prefetch(reinterpret_cast<const void*>(next));  // NOLINT(performance-no-int-to-ptr)
  }
  // The slot of the first macro named `nombre`, whose hash is `hash`, or null.
  [[nodiscard]] const MacroHead* find(std::string_view nombre, std::uint64_t hash) const {
    if (!slots_) return nullptr;
    const auto check = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t probe = hash & mask_;; probe = (probe + 1) & mask_) {
      const MacroHead& head = slots_[probe];
      if (head.first_ == kNone) return nullptr;
      if (head.check_ == check && named(head, nombre)) return &head;
    }
  }
  // The first macro named `nombre` in file order, or kNone.
  [[nodiscard]] std::uint32_t first_named(std::string_view nombre) const {
    const MacroHead* head = find(nombre, hash(nombre));
    return head == nullptr ? kNone : head->first_;
  }

  // The first macro of a name, from its slot alone when its body is held there.
  [[nodiscard]] MacroUse use(const MacroHead& head) const {
    return {head.first_, head.num_pars_, (head.flags_ & MacroHead::kPlain) != 0,
            (head.flags_ & MacroHead::kNewline) != 0,
            head.body_size_ == MacroHead::kApart
                ? macros_[head.first_].contenido
                : std::string_view(head.held_ + head.name_size_, head.body_size_)};
  }
  [[nodiscard]] MacroUse use(std::uint32_t index) const {
    const Link& link = links_[index];
    return {index, link.num_pars, (link.flags & MacroHead::kPlain) != 0,
            (link.flags & MacroHead::kNewline) != 0, macros_[index].contenido};
  }

  // The next macro after `index` that bears the same name, or kNone.
  [[nodiscard]] std::uint32_t next_same_name(std::uint32_t index) const {
    return links_[index].next;
  }
  // Whether the body of `index` holds no "@": it invokes nothing and is written as it is.
  [[nodiscard]] bool plain(std::uint32_t index) const {
    return (links_[index].flags & MacroHead::kPlain) != 0;
  }
  [[nodiscard]] std::int8_t num_pars(std::uint32_t index) const { return links_[index].num_pars; }

  [[nodiscard]] const _macro& operator[](std::uint32_t index) const { return macros_[index]; }
  [[nodiscard]] std::size_t size() const { return macros_.size(); }
  [[nodiscard]] const std::vector<_macro>& in_file_order() const { return macros_; }

  // The most slots of the index that finding one of the names examines: a handful, whatever
  // the names.
  [[nodiscard]] std::size_t longest_probe() const;

  // A fresh seed, different from run to run.
  static std::uint64_t unpredictable_seed();

 private:
  // What the other macros of a name are found by, and what an invocation reads of each.
  struct Link {
    std::uint32_t next = kNone;
    std::int8_t num_pars = 0;
    std::uint8_t flags = 0;
  };
  // Fills an empty slot with macro `index`, the first of its name.
  void fill(MacroHead& head, std::uint32_t index, std::uint32_t check) const;
  [[nodiscard]] bool named(const MacroHead& head, std::string_view nombre) const {
    return head.name_size_ == MacroHead::kApart
               ? same_name(macros_[head.first_].nombre, nombre)
               : same_name(std::string_view(head.held_, head.name_size_), nombre);
  }

  std::unique_ptr<const std::string> text_;
  std::vector<_macro> macros_;
  std::vector<Link> links_;
  // The slots, at the start of a block of memory of their own: large tables ask the system for
  // huge pages, so that a look-up among many names costs no miss of the address cache.
  std::unique_ptr<char[], void (*)(char*)> block_{nullptr, nullptr};
  MacroHead* slots_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t mask_ = 0;
  std::uint64_t seed_ = 0;
};

// A decimal number read as C's atoi reads it: leading white space, an optional sign, digits
// up to the first non-digit; no digits give 0.
struct DecimalNumber {
  // Its value, held as far as kBeyond (no overflow, and far outside anything it counts).
  static constexpr long long kBeyond = 1'000'000'000'000LL;
  long long value = 0;
  std::int8_t low_byte = 0;  // its low eight bits as a signed byte, which folixa keeps
  std::string_view written;  // the sign and digits as they stand in the text
};
DecimalNumber read_decimal(std::string_view text);

// The low eight bits of the decimal number `text` starts with, as a signed byte.
inline std::int8_t decimal_low_byte(std::string_view text) {
  return read_decimal(text).low_byte;
}

}  // namespace folixa

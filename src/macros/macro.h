// The macro list: every definition of the macro file, in file order, with an index by name.
#pragma once

#include <cstdint>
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

  // The first macro named `nombre` in file order, or kNone.
  [[nodiscard]] std::uint32_t first_named(std::string_view nombre) const;
  // The next macro after `index` that bears the same name, or kNone.
  [[nodiscard]] std::uint32_t next_same_name(std::uint32_t index) const {
    return entries_[index].next;
  }
  // Whether the body of `index` holds no "@": it invokes nothing and is written as it is.
  [[nodiscard]] bool plain(std::uint32_t index) const { return entries_[index].plain; }
  [[nodiscard]] std::int8_t num_pars(std::uint32_t index) const { return entries_[index].num_pars; }
  // The body of `index`, from the cache line that the look-up has just read when it is short.
  [[nodiscard]] std::string_view body(std::uint32_t index) const {
    const Entry& entry = entries_[index];
    return entry.body_size == Entry::kApart
               ? macros_[index].contenido
               : std::string_view(entry.held + entry.name_size, entry.body_size);
  }

  [[nodiscard]] const _macro& operator[](std::uint32_t index) const { return macros_[index]; }
  [[nodiscard]] std::size_t size() const { return macros_.size(); }
  [[nodiscard]] const std::vector<_macro>& in_file_order() const { return macros_; }

  // The most slots of the index that finding one of the names examines: a handful, whatever
  // the names.
  [[nodiscard]] std::size_t longest_probe() const;

  // A fresh seed, different from run to run.
  static std::uint64_t unpredictable_seed();

 private:
  // An open-addressing table of the first macro of each name: every invocation asks it, so
  // it keeps each name's hash beside its index and probes one cache line at a time.
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t first = kNone;
  };
  // What an invocation reads of a macro, in one cache line: the next macro of its name, its
  // count, whether it is plain, and, when they are short, its name and body themselves. A
  // look-up then costs its slot and this line, however many macros there are.
  struct alignas(64) Entry {
    static constexpr std::uint8_t kApart = UINT8_MAX;  // held in the text, not here
    static constexpr std::size_t kHeld = 56;
    std::uint32_t next = kNone;
    std::int8_t num_pars = 0;
    bool plain = false;
    std::uint8_t name_size = kApart;
    std::uint8_t body_size = kApart;
    char held[kHeld] = {};  // the name, then the body
  };
  static_assert(sizeof(Entry) == 64);

  [[nodiscard]] bool named(std::uint32_t index, std::string_view nombre) const;

  std::unique_ptr<const std::string> text_;
  std::vector<_macro> macros_;
  std::vector<Entry> entries_;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::uint64_t seed_ = 0;
};

// Byte-for-byte equality for names, which are short: no library call for a few bytes.
inline bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  constexpr std::size_t kShort = 16;
  if (a.size() > kShort) return a == b;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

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

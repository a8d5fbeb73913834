#include "macros/macro.h"

#include <stdexcept>

namespace folixa {

ListaMacros::ListaMacros(std::vector<_macro> macros)
    : macros_(std::move(macros)), next_same_name_(macros_.size(), kNone) {
  if (macros_.size() >= kNone) throw std::length_error("too many macros");
  first_.reserve(macros_.size());
  // Walking backwards leaves each name's first macro in the index and chains the rest
  // behind it in file order.
  for (std::size_t i = macros_.size(); i-- > 0;) {
    const auto index = static_cast<std::uint32_t>(i);
    auto [entry, inserted] = first_.try_emplace(macros_[i].nombre, index);
    if (!inserted) {
      next_same_name_[i] = entry->second;
      entry->second = index;
    }
  }
}

std::int8_t decimal_low_byte(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Unsigned arithmetic wraps, so the low bits stay right however long the digits run.
  std::uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
  if (negative) value = 0 - value;
  return static_cast<std::int8_t>(static_cast<std::uint8_t>(value & 0xFF));
}

}  // namespace folixa

/*
 * Holds the slower paths of a growing list of text values, which next_value() and append() take
 * when their inline cases do not apply. The value being read is written through last_, in an
 * indexed slot or in the one at kIndexed. Starting another value past the index first packs the
 * finished one into rest_text_ and rest_ends_, where past_the_index() finds it later.
 */
#include "expander/parameters.h"

#include <algorithm>

namespace folixa {

ListaParametros::ListaParametros(const ListaParametros& other)
    : count_(other.count_),
      newline_(other.newline_),
      stored_(other.stored_),
      rest_text_(other.rest_text_) {
  if (count_ == 0) return;
  // A short list takes an index of its own size; a longer one the whole index and the slot
  // past it, and the blocks of the rest that it fills.
  const bool past = count_ > kIndexed;
  allocate(past ? kIndexed + 1 : count_);
  std::copy_n(other.values_.get(), slots_, values_.get());
  const std::size_t rest = past ? count_ - kIndexed - 1 : 0;
  for (std::size_t block = 0; block * kBlockEnds < rest; ++block) {
    rest_ends_.push_back(std::make_unique_for_overwrite<std::uint64_t[]>(kBlockEnds));
    std::copy_n(other.rest_ends_[block].get(), std::min(kBlockEnds, rest - block * kBlockEnds),
                rest_ends_.back().get());
  }
  // last_ must point into this copy's own array. Stored values need no such repair, since they
  // hold offsets into stored_, not pointers.
  last_ = values_.get() + (past ? kIndexed : count_ - 1);
  // A copy of 3 values has 3 slots and a limit of 3, so its next next_value() goes to
  // next_value_apart(), which grows the array.
  fast_until_ = past ? count_ : std::min(slots_, kIndexed);
}

void ListaParametros::allocate(std::size_t slots) {
  values_ = std::make_unique_for_overwrite<Value[]>(slots);
  slots_ = slots;
}

void ListaParametros::next_value_apart() {
  if (slots_ <= kIndexed) {
    // A copy's index, too short to grow in: it becomes a whole one.
    auto whole = std::make_unique_for_overwrite<Value[]>(kIndexed + 1);
    std::copy_n(values_.get(), std::min(count_, slots_), whole.get());
    values_ = std::move(whole);
    slots_ = kIndexed + 1;
  }
  if (count_ < kIndexed) {
    fast_until_ = kIndexed;
    last_ = values_.get() + count_;
  } else {
    if (count_ > kIndexed) keep_the_last();
    last_ = values_.get() + kIndexed;
    // This equals count_ after the increment below, so each further next_value() comes here too
    // and packs the slot before it is reused.
    fast_until_ = count_ + 1;
  }
  ++count_;
  *last_ = Value{};
}

// NOLINTBEGIN(cppcoreguidelines-pro-type-union-access): a value is a view or a place in
// storage, told apart by its flag.
void ListaParametros::keep_the_last() {
  const Value& value = values_[kIndexed];
  rest_text_.append(text_of(value));
  // The last value ends stored_, so cutting at its offset drops its bytes alone, once they are in
  // rest_text_.
  if (value.stored()) stored_.resize(value.place.offset);
  const std::size_t rest = count_ - kIndexed - 1;
  // Blocks outlive forget_the_rest(), so one is added only when missing: at count_ 2305, rest is
  // 2048, entry 0 of block 1.
  if (rest / kBlockEnds == rest_ends_.size()) {
    rest_ends_.push_back(std::make_unique_for_overwrite<std::uint64_t[]>(kBlockEnds));
  }
  const bool newline = (value.size_and_flags & Value::kNewline) != 0;
  rest_ends_[rest / kBlockEnds][rest % kBlockEnds] =
      rest_text_.size() | (newline ? kRestNewline : 0);
}

void ListaParametros::forget_the_rest() {
  rest_text_.clear();
}

ListaParametros::Found ListaParametros::past_the_index(std::size_t index) const {
  if (index + 1 == count_) {
    const Value& value = values_[kIndexed];
    return {text_of(value), (value.size_and_flags & Value::kNewline) != 0};
  }
  const std::size_t rest = index - kIndexed;
  const auto end_of = [this](std::size_t entry) {
    return rest_ends_[entry / kBlockEnds][entry % kBlockEnds];
  };
  const std::uint64_t end = end_of(rest);
  // A value starts where the one before it ends: with ends 2 and 5, index 257 starts at 2 and has
  // length 3.
  const std::uint64_t start = rest == 0 ? 0 : end_of(rest - 1) & ~kRestNewline;
  const auto length = static_cast<std::size_t>((end & ~kRestNewline) - start);
  return {std::string_view(rest_text_).substr(static_cast<std::size_t>(start), length),
          (end & kRestNewline) != 0};
}

void ListaParametros::append_apart(std::string_view run) {
  Value& value = *last_;
  if (!value.stored()) {
    const std::size_t offset = stored_.size();
    // The text must be copied before place.offset is set, which overwrites place.data in the
    // union.
    stored_.append(value.place.data, value.size());
    value.place.offset = offset;
    value.size_and_flags |= Value::kStored;
  }
  stored_.append(run);
  value.size_and_flags += run.size();
}
// NOLINTEND(cppcoreguidelines-pro-type-union-access)

}  // namespace folixa

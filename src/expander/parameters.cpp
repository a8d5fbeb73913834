#include "expander/parameters.h"

#include <algorithm>

namespace folixa {

ListaParametros::ListaParametros(const ListaParametros& other)
    : count_(other.count_), stored_(other.stored_) {
  if (count_ == 0) return;
  // A short list takes one block of its own size; a longer one whole blocks, so that the
  // place of every value stays where at() looks for it.
  const std::size_t blocks = (count_ + kBlockValues - 1) / kBlockValues;
  for (std::size_t block = 0; block < blocks; ++block) {
    add_block(blocks == 1 ? count_ : kBlockValues);
    const std::size_t first = block * kBlockValues;
    std::copy_n(other.blocks_[block].get(), std::min(kBlockValues, count_ - first),
                blocks_.back().get());
  }
  last_ = &blocks_[(count_ - 1) / kBlockValues][(count_ - 1) % kBlockValues];
}

void ListaParametros::grow() {
  if (blocks_.size() == 1 && capacity_ < kBlockValues) {
    // The single block of a copy, too short to grow in: it becomes a whole one.
    auto whole = std::make_unique_for_overwrite<Value[]>(kBlockValues);
    std::copy_n(blocks_[0].get(), count_, whole.get());
    last_ = whole.get() + (last_ - blocks_[0].get());
    blocks_[0] = std::move(whole);
    capacity_ = kBlockValues;
    return;
  }
  add_block(kBlockValues);
}

// A value is a view or a place in storage, told apart by its flag.
// NOLINTBEGIN(cppcoreguidelines-pro-type-union-access)
void ListaParametros::append_apart(std::string_view run) {
  Value& value = *last_;
  if (!value.stored()) {
    const std::size_t offset = stored_.size();
    stored_.append(value.place.data, value.size());
    value.place.offset = offset;
    value.size_and_flags |= Value::kStored;
  }
  stored_.append(run);
  value.size_and_flags += run.size();
}
// NOLINTEND(cppcoreguidelines-pro-type-union-access)

}  // namespace folixa

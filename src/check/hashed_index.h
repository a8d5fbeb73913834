// An index of entries by a hash of their keys, for tables that take one entry per finding or
// per name: the entries stay with their owner, in a vector in the order they were added, and
// the index holds only their numbers in one array of small slots. Finding a key reads one
// slot's cache line and looks at an entry only when its hash agrees; nothing is allocated
// per entry, and nothing is freed one by one at the end.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace folixa::check {

class HashedIndex {
 public:
  // Entries are numbered in 32 bits, and this one marks an empty slot: a table that reached
  // it would hold some billions of findings, far past what memory holds.
  static constexpr std::uint32_t kNoEntry = UINT32_MAX;

  struct Found {
    std::uint32_t entry;
    bool added;  // no entry had the key: `entry` is the new one, numbered size() - 1
  };

  // The entry whose key hashes to `hash` and that `is_key(entry)` accepts; without one, the
  // next number is added under that hash, and the caller adds the entry itself.
  template <typename IsKey>
  Found find_or_add(std::uint64_t hash, IsKey is_key) {
    // At most half full: a probe meets an empty slot within a few.
    if (2 * (hashes_.size() + 1) > slots_.size()) grow();
    const auto check = static_cast<std::uint32_t>(hash >> 32U);
    for (std::size_t probe = hash & mask_;; probe = (probe + 1) & mask_) {
      Slot& slot = slots_[probe];
      if (slot.entry == kNoEntry) {
        if (hashes_.size() >= kNoEntry) throw std::length_error("too many entries to index");
        slot = {check, static_cast<std::uint32_t>(hashes_.size())};
        hashes_.push_back(hash);
        return {slot.entry, true};
      }
      if (slot.check == check && is_key(slot.entry)) return {slot.entry, false};
    }
  }

  [[nodiscard]] std::size_t size() const { return hashes_.size(); }

 private:
  struct Slot {
    std::uint32_t check = 0;  // the hash's high half
    std::uint32_t entry = kNoEntry;
  };
  static constexpr std::size_t kFirstSlots = 64;

  // Twice the slots, each entry put back from its hash, in the order added.
  void grow() {
    const std::size_t size = slots_.empty() ? kFirstSlots : 2 * slots_.size();
    slots_.assign(size, Slot{});
    mask_ = size - 1;
    for (std::uint32_t entry = 0; entry < hashes_.size(); ++entry) {
      const std::uint64_t hash = hashes_[entry];
      std::size_t probe = hash & mask_;
      while (slots_[probe].entry != kNoEntry) probe = (probe + 1) & mask_;
      slots_[probe] = {static_cast<std::uint32_t>(hash >> 32U), entry};
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::vector<std::uint64_t> hashes_;  // each entry's, to put it back when the slots grow
};

// Copies of many short texts, kept in large blocks one after the other: no allocation of
// their own, and a copy never moves while the arena lives, however many follow it.
class TextArena {
 public:
  std::string_view add(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > room_) start_block(text.size());
    char* const at = next_;
    std::memcpy(at, text.data(), text.size());
    next_ += text.size();
    room_ -= text.size();
    return {at, text.size()};
  }

 private:
  // Large enough that a block holds hundreds of texts, small enough that what is left unused
  // of the last one does not count.
  static constexpr std::size_t kBlock = std::size_t{64} << 10;

  void start_block(std::size_t at_least) {
    const std::size_t size = std::max(kBlock, at_least);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    next_ = blocks_.back().get();
    room_ = size;
  }

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  std::size_t room_ = 0;
};

}  // namespace folixa::check

// An invocation's parameter list: its values in the order written, quotes removed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace folixa {

// A reference reaches the first 255 values of a list at most (its number keeps eight bits),
// so only the first kIndexed values are kept where a reference finds them at once: as views
// of the scanned text, or, for a value that quotes break into pieces, copied. The scanned
// text must outlive the list. A value is held whole, whatever its length.
//
// A list may hold millions of values (a text of commas). Past the first kIndexed, a value
// costs 8 bytes besides a copy of its text, in blocks that never move: a long list grows
// without ever holding two copies of itself, and the indexed values are a fixed 4 KiB.
// A value is a view or a place in storage, told apart by its flag: a variant would cost 8
// bytes more a value.
// NOLINTBEGIN(cppcoreguidelines-pro-type-union-access)
class ListaParametros {
 public:
  ListaParametros() = default;
  // A copy holds exactly the values of `other`, in as little room as they take.
  ListaParametros(const ListaParametros& other);
  ListaParametros& operator=(const ListaParametros&) = delete;
  ListaParametros(ListaParametros&&) noexcept = default;
  ListaParametros& operator=(ListaParametros&&) noexcept = default;
  ~ListaParametros() = default;

  // Starts a list with one empty value: "{}" holds one parameter.
  void start() {
    stored_.clear();
    newline_ = false;
    if (!values_) allocate(kIndexed + 1);
    if (count_ > kIndexed) forget_the_rest();
    count_ = 1;
    fast_until_ = std::min(slots_, kIndexed);
    last_ = values_.get();
    *last_ = Value{};
  }
  // Appends a run of the scanned text to the last value.
  void append(std::string_view run) {
    Value& value = *last_;
    if (!value.stored()) {
      if (value.size() == 0) {
        value.place.data = run.data();
        value.size_and_flags += run.size();
        return;
      }
      if (value.place.data + value.size() == run.data()) {
        value.size_and_flags += run.size();
        return;
      }
    }
    append_apart(run);
  }
  void next_value() {
    if (count_ == fast_until_) {
      next_value_apart();
      return;
    }
    last_ = values_.get() + count_;
    ++count_;
    *last_ = Value{};
  }
  // Notes that the last value holds a newline, which the writer must convert.
  void mark_newline() {
    last_->size_and_flags |= Value::kNewline;
    newline_ = true;
  }
  // Whether any value holds a newline.
  [[nodiscard]] bool any_newline() const { return newline_; }

  [[nodiscard]] std::size_t size() const { return count_; }
  // The value of parameter `index`, counting from 0.
  [[nodiscard]] std::string_view valor(std::size_t index) const {
    if (index >= kIndexed) return past_the_index(index).text;
    return text_of(values_[index]);
  }
  [[nodiscard]] bool has_newline(std::size_t index) const {
    if (index >= kIndexed) return past_the_index(index).newline;
    return (values_[index].size_and_flags & Value::kNewline) != 0;
  }

 private:
  struct Value {
    static constexpr std::uint64_t kStored = std::uint64_t{1} << 63;
    static constexpr std::uint64_t kNewline = std::uint64_t{1} << 62;
    static constexpr std::uint64_t kSize = kNewline - 1;
    union Place {
      const char* data;    // a view of the scanned text, unless stored
      std::size_t offset;  // where a stored value starts in stored_
    } place{nullptr};
    std::uint64_t size_and_flags = 0;  // the size, and the two flags above it

    [[nodiscard]] bool stored() const { return (size_and_flags & kStored) != 0; }
    [[nodiscard]] std::size_t size() const {
      return static_cast<std::size_t>(size_and_flags & kSize);
    }
  };
  static_assert(sizeof(Value) == 16);
  struct Found {
    std::string_view text;
    bool newline = false;
  };

  // The values a reference can reach, and one beyond them.
  static constexpr std::size_t kIndexed = 256;
  // Past the index, the end of each value's text in rest_text_, and its newline flag.
  static constexpr std::uint64_t kRestNewline = std::uint64_t{1} << 63;
  // 16 KiB a block: the space left unused at the end of a long list is small beside it.
  static constexpr std::size_t kBlockEnds = 2048;

  void allocate(std::size_t slots);
  // A run that does not follow the last value: from here on the value is assembled in
  // storage, where the last value always sits at the end.
  void append_apart(std::string_view run);
  // Grows a copy's short index, or starts a value past the index, in the slot after it.
  void next_value_apart();
  // Moves the value in the slot past the index to the rest, where it keeps 8 bytes.
  void keep_the_last();
  void forget_the_rest();
  [[nodiscard]] Found past_the_index(std::size_t index) const;
  [[nodiscard]] std::string_view text_of(const Value& value) const {
    return {value.stored() ? stored_.data() + value.place.offset : value.place.data, value.size()};
  }

  std::unique_ptr<Value[]> values_;  // the indexed values, then the one being read past them
  std::size_t slots_ = 0;            // how many values_ holds: a copy's may be fewer
  std::size_t fast_until_ = 0;       // the count at which next_value() has more to do
  std::size_t count_ = 0;
  bool newline_ = false;
  Value* last_ = nullptr;
  std::string stored_;
  std::vector<std::unique_ptr<std::uint64_t[]>> rest_ends_;
  std::string rest_text_;
};
// NOLINTEND(cppcoreguidelines-pro-type-union-access)

}  // namespace folixa

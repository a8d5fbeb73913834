// An invocation's parameter list: its values in the order written, quotes removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace folixa {

// Most values are one unbroken run of the scanned text: they are kept as views of it, and
// only a value that quotes break into pieces is copied. The scanned text must outlive the
// list. A value is held whole, whatever its length.
//
// A list may hold millions of values (a text of commas), so each costs 16 bytes besides its
// text, and the values are kept in blocks that never move: a long list grows without ever
// holding two copies of itself.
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
    if (blocks_.empty()) add_block(kBlockValues);
    count_ = 1;
    last_ = &blocks_[0][0];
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
    if (count_ == capacity_) grow();
    last_ = &blocks_[count_ / kBlockValues][count_ % kBlockValues];
    ++count_;
    *last_ = Value{};
  }
  // Notes that the last value holds a newline, which the writer must convert.
  void mark_newline() { last_->size_and_flags |= Value::kNewline; }

  [[nodiscard]] std::size_t size() const { return count_; }
  // The value of parameter `index`, counting from 0.
  [[nodiscard]] std::string_view valor(std::size_t index) const {
    const Value& value = at(index);
    return value.stored() ? std::string_view(stored_).substr(value.place.offset, value.size())
                          : std::string_view(value.place.data, value.size());
  }
  [[nodiscard]] bool has_newline(std::size_t index) const {
    return (at(index).size_and_flags & Value::kNewline) != 0;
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

  // 16 KiB a block: the space left unused at the end of a long list is small beside it.
  static constexpr std::size_t kBlockValues = 1024;

  [[nodiscard]] const Value& at(std::size_t index) const {
    return blocks_[index / kBlockValues][index % kBlockValues];
  }
  void add_block(std::size_t values) {
    blocks_.push_back(std::make_unique_for_overwrite<Value[]>(values));
    capacity_ += values;
  }
  void grow();
  // A run that does not follow the last value: from here on the value is assembled in
  // storage, where the last value always sits at the end.
  void append_apart(std::string_view run);

  std::vector<std::unique_ptr<Value[]>> blocks_;
  std::size_t capacity_ = 0;  // every block holds kBlockValues, but a copy's only one
  std::size_t count_ = 0;
  Value* last_ = nullptr;
  std::string stored_;
};
// NOLINTEND(cppcoreguidelines-pro-type-union-access)

}  // namespace folixa

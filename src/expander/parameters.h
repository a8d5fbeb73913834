// An invocation's parameter list: its values in the order written, quotes removed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace folixa {

// Most values are one unbroken run of the scanned text: they are kept as views of it, and
// only a value that quotes break into pieces is copied. The scanned text must outlive the
// list. A value is held whole, whatever its length.
class ListaParametros {
 public:
  // Starts a list with one empty value: "{}" holds one parameter.
  void start() {
    stored_.clear();
    values_.resize(1);
    values_[0] = Value{};
  }
  // Appends a run of the scanned text to the last value.
  void append(std::string_view run) {
    Value& value = values_.back();
    if (!value.stored) {
      if (value.size == 0) {
        value.data = run.data();
        value.size = run.size();
        return;
      }
      if (value.data + value.size == run.data()) {
        value.size += run.size();
        return;
      }
      // The run does not follow the value: from here on it is assembled in storage, where
      // the last value always sits at the end.
      value.stored = true;
      value.offset = stored_.size();
      stored_.append(value.data, value.size);
    }
    stored_.append(run);
    value.size += run.size();
  }
  void next_value() { values_.emplace_back(); }
  // Notes that the last value holds a newline, which the writer must convert.
  void mark_newline() { values_.back().newline = true; }

  [[nodiscard]] std::size_t size() const { return values_.size(); }
  // The value of parameter `index`, counting from 0.
  [[nodiscard]] std::string_view nombre(std::size_t index) const {
    const Value& value = values_[index];
    return value.stored ? std::string_view(stored_).substr(value.offset, value.size)
                        : std::string_view(value.data, value.size);
  }
  [[nodiscard]] bool has_newline(std::size_t index) const { return values_[index].newline; }

 private:
  struct Value {
    const char* data = nullptr;  // a view of the scanned text, unless stored
    std::size_t size = 0;
    std::size_t offset = 0;  // where a stored value starts in stored_
    bool stored = false;
    bool newline = false;
  };
  std::vector<Value> values_;
  std::string stored_;
};

}  // namespace folixa

// An invocation's parameter list: its values in the order written, quotes removed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace folixa {

// The values are packed in one string, so reading a list costs no allocation once a scan has
// warmed its list up; a value is held whole, whatever its length.
class ListaParametros {
 public:
  // Starts a list with one empty value: "{}" holds one parameter.
  void start() {
    text_.clear();
    ends_.assign(1, 0);
  }
  void append(std::string_view bytes) {
    text_.append(bytes);
    ends_.back() = text_.size();
  }
  void next_value() { ends_.push_back(text_.size()); }

  [[nodiscard]] std::size_t size() const { return ends_.size(); }
  // The value of parameter `index`, counting from 0.
  [[nodiscard]] std::string_view nombre(std::size_t index) const {
    const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(text_).substr(begin, ends_[index] - begin);
  }

 private:
  std::string text_;
  std::vector<std::size_t> ends_;
};

}  // namespace folixa

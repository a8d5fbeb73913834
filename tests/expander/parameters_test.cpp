// Parameter lists as the scanner fills them: every value back in its place, however long
// the list, in a copy too, and after a longer list in the same storage.
#include "expander/parameters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expander/scanner.h"

namespace folixa {
namespace {

struct Written {
  std::string list;  // the text after "{", up to and including its "}"
  std::vector<std::string> values;
  std::vector<bool> newlines;
};

// `count` values of every kind a list holds: plain, empty, broken by quotes, holding a
// quoted comma or a newline.
Written list_of(std::size_t count) {
  Written written;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) written.list += ',';
    std::string value;
    switch (i % 5) {
      case 0:
        written.list += "v" + std::to_string(i);
        value = "v" + std::to_string(i);
        break;
      case 1:
        break;
      case 2:
        written.list += "a\"b,\"c" + std::to_string(i);
        value = "ab,c" + std::to_string(i);
        break;
      case 3:
        written.list += "n\nl";
        value = "n\nl";
        break;
      default:
        written.list += "\"\"q";
        value = "q";
        break;
    }
    written.values.push_back(value);
    written.newlines.push_back(i % 5 == 3);
  }
  written.list += '}';
  return written;
}

void expect_values(const ListaParametros& list, const Written& written) {
  ASSERT_EQ(list.size(), written.values.size());
  for (std::size_t i = 0; i < written.values.size(); ++i) {
    ASSERT_EQ(list.valor(i), written.values[i]) << i;
    ASSERT_EQ(list.has_newline(i), written.newlines[i]) << i;
  }
}

TEST(ParameterList, EveryValueIsFoundInItsPlace) {
  // Around the values a reference reaches, and across the blocks of the rest.
  for (const std::size_t count :
       {1UL, 255UL, 256UL, 257UL, 258UL, 2303UL, 2304UL, 2305UL, 9000UL}) {
    SCOPED_TRACE(count);
    const Written written = list_of(count);
    ListaParametros list;
    const char* end = written.list.data() + written.list.size();
    ASSERT_EQ(scan_detail::read_list(written.list.data(), end, list).after, end);
    expect_values(list, written);
    const ListaParametros copy(list);
    expect_values(copy, written);

    // The same storage, and a copy's, read a shorter list and then a longer one.
    ListaParametros reused(copy);
    for (const std::size_t again : {count / 2 + 1, count + 300}) {
      const Written other = list_of(again);
      const char* other_end = other.list.data() + other.list.size();
      ASSERT_EQ(scan_detail::read_list(other.list.data(), other_end, list).after, other_end);
      expect_values(list, other);
      ASSERT_EQ(scan_detail::read_list(other.list.data(), other_end, reused).after, other_end);
      expect_values(reused, other);
    }
  }
}

}  // namespace
}  // namespace folixa

// The flat index that the check's tables use: keys whose hashes agree, in part or whole, are
// told apart by their entries however often the slots grow, and the texts an arena keeps stay
// where they are, one larger than a block included.
#include "check/hashed_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace folixa {
namespace {

TEST(HashedIndex, KeysThatShareAHashAreToldApartAsTheSlotsGrow) {
  // Far more keys than the first slots hold; the hashes of each case collide on purpose.
  struct Case {
    const char* what;
    std::function<std::uint64_t(std::uint64_t)> hash_of;
  };
  const std::vector<Case> cases = {
      {"every key the same hash", [](std::uint64_t) { return std::uint64_t{42}; }},
      {"the same slot, the high halves apart", [](std::uint64_t key) { return (key % 3) << 32U; }},
      {"the same high half, the slots apart", [](std::uint64_t key) { return key % 5; }},
      {"hashes apart", [](std::uint64_t key) { return key * 0x9E3779B97F4A7C15ULL; }},
  };
  constexpr std::uint64_t kKeys = 700;
  for (const Case& one : cases) {
    const char* const what = one.what;
    const auto& hash_of = one.hash_of;
    check::HashedIndex index;
    std::vector<std::uint64_t> keys;  // the entries, as the index's owner keeps them
    const auto find_or_add = [&](std::uint64_t key) {
      const check::HashedIndex::Found found =
          index.find_or_add(hash_of(key), [&](auto entry) { return keys[entry] == key; });
      if (found.added) keys.push_back(key);
      return found;
    };
    for (std::uint64_t key = 0; key < kKeys; ++key) {
      const check::HashedIndex::Found found = find_or_add(key * 2);
      ASSERT_TRUE(found.added) << what << ": " << key;
      ASSERT_EQ(found.entry, key) << what;
      // Every key added so far is still found as itself.
      if (key % 97 == 0) {
        for (std::uint64_t earlier = 0; earlier <= key; ++earlier) {
          const check::HashedIndex::Found again = find_or_add(earlier * 2);
          ASSERT_FALSE(again.added) << what << ": " << earlier;
          ASSERT_EQ(again.entry, earlier) << what;
        }
      }
    }
    // Keys never added, with the same hashes as those that were, are new.
    const check::HashedIndex::Found odd = find_or_add(1);
    EXPECT_TRUE(odd.added) << what;
    EXPECT_EQ(odd.entry, kKeys) << what;
    EXPECT_EQ(index.size(), kKeys + 1) << what;
  }
}

TEST(TextArena, TextsStayWhereTheyAreWhateverFollows) {
  check::TextArena arena;
  std::vector<std::string> texts;
  for (int i = 0; i < 20000; ++i) texts.push_back("texto " + std::to_string(i));
  texts.insert(texts.begin() + 5000, std::string(200000, 'x'));  // larger than a block
  texts.insert(texts.begin() + 7, std::string());
  std::vector<std::string_view> kept;
  for (const std::string& text : texts) kept.push_back(arena.add(text));
  for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(kept[i], texts[i]) << i;
}

}  // namespace
}  // namespace folixa

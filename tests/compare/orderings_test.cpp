#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compare/orderings.hpp"

#include "support/line_records.hpp"
#include "support/record_orderings.hpp"

namespace {

using namespace std::string_literals;

struct PairCase {
  const char* name;
  std::string a;
  std::uint32_t aNumber;
  std::string b;
  std::uint32_t bNumber;
  int byNumber;
  int forTable;
  int content;
  int alphabetic;
};

TEST(LineOrderings, EachOrderingGivesItsSignForEveryPair) {
  const std::vector<PairCase> cases = {
      {"equal texts, numbers 5 and 3", "abc", 5, "abc", 3, 1, 1, 0, 1},
      {"equal texts and equal numbers", "abc", 3, "abc", 3, 0, 0, 0, 0},
      {"a prefix sorts first", "ab", 2, "abc", 1, 1, -1, -1, -1},
      {"abc before abd", "abc", 1, "abd", 1, 0, -1, -1, -1},
      {"the first differing byte beats the length", "abd", 1, "abcz", 2, -1, 1, 1, 1},
      {"an empty record before a text", "", 4, "ab", 1, 1, -1, -1, -1},
      {"an empty record before a blank", "", 9, " ", 1, 1, -1, -1, -1},
      {"an empty record before a zero byte", "", 9, "\0"s, 1, 1, -1, -1, -1},
      {"two empty records", "", 2, "", 10, -1, -1, 0, -1},
      {"numbers compare as integers, not as text", "x", 2, "x", 10, -1, -1, 0, -1},
      {"numbers compare unsigned", "x", 0x80000000u, "x", 1, 1, 1, 0, 1},
      {"bytes compare unsigned", "\xE4", 1, "a", 2, -1, 1, 1, 1},
      {"0x7F after the letters", "\x7F", 1, "z", 2, -1, 1, 1, 1},
      {"a tab sorts before a blank", " a", 1, "\ta", 2, -1, 1, 1, 1},
      {"case matters: upper case first", "Alpha", 3, "alpha", 1, 1, -1, -1, -1},
      {"a trailing blank makes a longer line", "mu ", 1, "mu", 2, -1, 1, 1, 1},
      // A zero byte inside a record: the byte orderings look past it, the
      // alphabetic ordering ends the text there.
      {"texts equal up to a zero byte, same length", "a\0z"s, 1, "a\0b"s, 2, -1, 1, 1, -1},
      {"texts equal up to a zero byte, the shorter first", "a\0z"s, 1, "a\0bb"s, 2, -1, 1, 1, -1},
      {"a zero byte sorts before any other byte", "a\0"s, 1, "ab", 2, -1, -1, -1, -1},
      {"collation ends at the zero byte, then the longer last", "b\0"s, 1, "b", 2, -1, 1, 1, 1},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.name);
    const LineRecord a = recordOf(c.a, c.aNumber);
    const LineRecord b = recordOf(c.b, c.bNumber);
    EXPECT_EQ(compareByNumber(a, b), c.byNumber) << "by number";
    EXPECT_EQ(compareForTable(a, b), c.forTable) << "for the table";
    EXPECT_EQ(compareContent(a, b), c.content) << "content";
    EXPECT_EQ(compareAlphabetic(a, b), c.alphabetic) << "alphabetic";
    // Swapped operands give the opposite sign.
    EXPECT_EQ(compareByNumber(b, a), -c.byNumber) << "by number, swapped";
    EXPECT_EQ(compareForTable(b, a), -c.forTable) << "for the table, swapped";
    EXPECT_EQ(compareContent(b, a), -c.content) << "content, swapped";
    EXPECT_EQ(compareAlphabetic(b, a), -c.alphabetic) << "alphabetic, swapped";
  }
}

}  // namespace

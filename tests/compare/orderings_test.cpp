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
  // Keeps its own length, so a row written with the s suffix holds its zero bytes; a plain literal
  // would end at the first.
  std::string a;
  std::uint32_t aNumber;
  std::string b;
  std::uint32_t bNumber;
  // The expected values are exactly -1, 0 or 1, as they are tested for equality and negated for
  // the swapped call.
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
    // A record's text has no zero byte behind it (in a file the line feed
    // or the next line follows): the highest byte value behind both changes
    // nothing, nor does a text too short for the word-wide comparison.
    const std::string aBehind = c.a + std::string(16, '\xFF');
    const std::string bBehind = c.b + std::string(16, '\xFF');
    const LineRecord bareA = makeRecord(c.aNumber, c.a.size(), aBehind.data());
    const LineRecord bareB = makeRecord(c.bNumber, c.b.size(), bBehind.data());
    EXPECT_EQ(compareAlphabetic(bareA, bareB), c.alphabetic) << "alphabetic, bytes behind";
    EXPECT_EQ(compareAlphabetic(bareB, bareA), -c.alphabetic) << "alphabetic, bytes behind";
  }
}

// Texts longer than a word, differing or ending at every place of it.
TEST(LineOrderings, TheAlphabeticOrderEndsTextsAtTheirFirstZeroByteAtEveryPlace) {
  const std::string base = "abcdefghijklmnopqrstu";
  for (std::size_t at = 0; at < base.size(); ++at) {
    SCOPED_TRACE("at " + std::to_string(at));
    std::string lower = base;
    lower[at] = 'A';
    std::string zeroed = base;
    zeroed[at] = '\0';
    std::string zeroedOther = zeroed;
    if (at + 1 < zeroedOther.size()) zeroedOther[at + 1] = 'Z';
    const std::string behind(16, '\xFF');
    const std::string texts[] = {base + behind, lower + behind, zeroed + behind,
                                 zeroedOther + behind, base.substr(0, at) + behind};
    const auto record = [&](int k, std::uint32_t number) {
      const std::size_t length = k == 4 ? at : base.size();
      return makeRecord(number, length, texts[k].data());
    };
    EXPECT_EQ(compareAlphabetic(record(1, 1), record(0, 2)), -1) << "a lower byte";
    EXPECT_EQ(compareAlphabetic(record(0, 1), record(1, 2)), 1) << "a higher byte";
    if (at > 0) {
      EXPECT_EQ(compareAlphabetic(record(2, 1), record(0, 2)), -1) << "the zero byte ends it";
    }
    // Equal up to the zero byte: the same length, so the numbers decide.
    EXPECT_EQ(compareAlphabetic(record(2, 2), record(3, 1)), 1) << "equal up to the zero byte";
    EXPECT_EQ(compareAlphabetic(record(2, 1), record(3, 2)), -1) << "equal up to the zero byte";
    if (at > 0) {
      // Equal up to the zero byte, the shorter text first.
      EXPECT_EQ(compareAlphabetic(record(4, 2), record(2, 1)), -1) << "a shorter text";
      EXPECT_EQ(compareAlphabetic(record(4, 2), record(0, 1)), -1) << "a prefix";
    }
  }
}

}  // namespace

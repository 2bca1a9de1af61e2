#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "input/line_table.hpp"
#include "support/input_cut_text.hpp"
#include "support/run_program.hpp"

namespace {

using namespace std::string_literals;

Grouping paragraphs() { return Grouping{true, false, 0}; }
Grouping doubleSpaced() { return Grouping{false, true, 0}; }
Grouping lines(std::uint64_t count) { return Grouping{false, false, count}; }

struct CutCase {
  const char* name;
  std::string text;
  std::uint64_t headerOffset;
  Grouping grouping;
  std::vector<std::string> records;  // each record's `length` bytes, in file order
  std::optional<std::uint64_t> byteCount = std::nullopt;
};

// Every record: its number, its bytes, and a zero byte right behind them.
void expectRecords(const CutText& cut, const std::vector<std::string>& expected) {
  ASSERT_EQ(cut.table.count, expected.size());
  EXPECT_FALSE(cut.growth.happened);
  for (std::uint64_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE("record " + std::to_string(k + 1));
    const LineRecord& record = *cut.table.records[k];
    EXPECT_EQ(record.number, k + 1);
    EXPECT_EQ(showBytes(cut.recordText(k)), showBytes(expected[k]));
    ASSERT_GE(record.text, cut.bytes.get());
    ASSERT_LE(record.text + record.length, cut.bytes.get() + cut.size);
    EXPECT_EQ(record.text[record.length], '\0') << "no zero byte behind the record";
  }
}

TEST(LineTable, TextsAreCutAtTheirLineFeeds) {
  const std::vector<CutCase> cases = {
      {"two lines with a final line feed make no empty third record", "abd\nefg\n", 0, {},
       {"abd", "efg"}},
      {"a last line without line feed is a record", "abd\nefg", 0, {}, {"abd", "efg"}},
      {"a single line without line feed", "hello", 0, {}, {"hello"}},
      {"one letter gives no record", "a", 0, {}, {}},
      {"a lone line feed gives no record", "\n", 0, {}, {}},
      {"two bytes without line feed", "ab", 0, {}, {"ab"}},
      {"LF LF gives two empty records", "\n\n", 0, {}, {"", ""}},
      {"an empty line between two lines", "ab\n\nde\n", 0, {}, {"ab", "", "de"}},
      {"an empty first line then a letter", "\nx", 0, {}, {"", "x"}},
      {"a zero byte inside a line belongs to it", "a\0b\nc\n"s, 0, {}, {"a\0b"s, "c"}},
      {"a carriage return belongs to its line", "a\rb\n", 0, {}, {"a\rb"}},
      {"the records start after the header", "hdr\n\nabd\n", 5, {}, {"abd"}},
      {"one byte after the header gives no record", "hdr\n\nx", 5, {}, {}},
      {"a header over the whole text gives no record", "hdr\n\n", 5, {}, {}},
      {"the last record ends at the byte count", "a\nbc", 0, {}, {"a", "b"}, 3},
      {"the byte count cuts a text without line feed", "abcdef", 0, {}, {"abc"}, 3},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CutText cut(c.text, c.headerOffset, c.grouping, 1, c.byteCount);
    expectRecords(cut, c.records);
  }
}

TEST(LineTable, GroupingOptionsMakeRecordsOfSeveralLines) {
  const std::vector<CutCase> cases = {
      {"paragraphs end at an empty line and keep their line feeds",
       "a\nb\n\nd\ne\n\nf\n", 0, paragraphs(), {"a\nb\n", "d\ne\n", "f\n"}},
      {"a paragraph without empty line behind it takes the rest", "a\nb", 0, paragraphs(),
       {"a\nb"}},
      {"a paragraph ending in the last byte", "a\n\n", 0, paragraphs(), {"a\n"}},
      {"an empty first line ends a paragraph", "\n\nb\n", 0, paragraphs(), {"\n", "b\n"}},
      {"paragraphs after a header", "hdr\n\na\n\nb\n", 5, paragraphs(), {"a\n", "b\n"}},
      {"double-spaced lines", "a\n\nb\n\nd\n", 0, doubleSpaced(), {"a\n", "b\n", "d\n"}},
      {"two lines a record", "a\nb\nd\ne\nf\n", 0, lines(2), {"a\nb", "d\ne", "f"}},
      {"three lines a record", "a\nb\nd\ne\nf\n", 0, lines(3), {"a\nb\nd", "e\nf"}},
      {"a record runs to the end when line feeds run out", "a\nb\nc", 0, lines(3),
       {"a\nb\nc"}},
      {"two lines a record without final line feed", "a\nb\nc", 0, lines(2), {"a\nb", "c"}},
      {"the first record counts its line ends from its second byte", "\na\nb\nc\n", 0,
       lines(2), {"\na\nb", "c"}},
      {"two lines a record after a header", "hdr\n\na\nb\nc\n", 5, lines(2), {"a\nb", "c"}},
      // The paragraph step writes its own zero byte where it found the empty
      // line; the line count then decides the end, which gets a zero byte too.
      {"paragraphs together with two lines a record", "a\nb\n\nc\nd\n\n", 0,
       Grouping{true, false, 2}, {"a\nb", "\0c\nd"s, "\0"s}},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CutText cut(c.text, c.headerOffset, c.grouping, 1, c.byteCount);
    expectRecords(cut, c.records);
  }
}

struct GrowthCase {
  const char* name;
  std::uint64_t lines;
  std::uint64_t readShortfall;
  std::uint64_t capacity;  // afterwards
};

TEST(LineTable, TheTableGrowsByDoublingAndKeepsEveryRecord) {
  const std::vector<GrowthCase> cases = {
      {"255 records fit the smallest table", 255, 1, 256},
      {"the 256th record doubles it", 256, 1, 512},
      {"a thousand records from the smallest table", 1000, 1, 1024},
      {"a CR LF file of 300 lines needs no growth", 300, 301, 301},
      {"one record short of the estimate", 300, 300, 600},
  };
  for (const GrowthCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> texts;
    for (std::uint64_t k = 0; k < c.lines; ++k) texts.push_back("line " + std::to_string(k));
    const CutText cut(joinLines(texts), 0, {}, c.readShortfall);
    EXPECT_EQ(cut.table.capacity, c.capacity);
    expectRecords(cut, texts);
  }
}

TEST(LineTable, TheStartingCapacityIsTheReadShortfallButAtLeast256) {
  LineTable small;
  ASSERT_TRUE(allocateLineTable(small, 3));
  EXPECT_EQ(small.capacity, 256u);
  LineTable large;
  ASSERT_TRUE(allocateLineTable(large, 5000));
  EXPECT_EQ(large.capacity, 5000u);
}

struct LineCountCase {
  const char* name;
  std::optional<std::string> value;
  std::uint64_t expected;
};

TEST(RecordLineCount, TheValueIsReadAsADecimalNumberAndBelowTwoIsOff) {
  const std::vector<LineCountCase> cases = {
      {"option not given", std::nullopt, 0},
      {"2", "2", 2},
      {"3", "3", 3},
      {"12", "12", 12},
      {"1 is off", "1", 0},
      {"0 is off", "0", 0},
      {"a negative number is off", "-3", 0},
      {"no digits is off", "abc", 0},
      {"empty text is off", "", 0},
      {"leading blanks", "  4", 4},
      {"a plus sign", "+5", 5},
      {"reading stops at the first non-digit", "7x2", 7},
  };
  for (const LineCountCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string_view> value =
        c.value ? std::optional<std::string_view>(*c.value) : std::nullopt;
    EXPECT_EQ(recordLineCount(value), c.expected);
  }
}

}  // namespace

// The six text filters, run on a buffer laid out as a loaded file leaves it:
// the text, then one zero byte. Every case checks the returned count, the
// bytes that remain and the zero byte behind them.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "input/text_filters.hpp"
#include "support/block_filter.hpp"
#include "support/run_program.hpp"

using namespace std::string_literals;

namespace {

using Filter = std::function<std::uint64_t(char*, std::uint64_t)>;

// One row of a filter table. `text` is what the buffer holds at the start, `expected` what must
// remain of it. `count` has a default, so a row names it only when the filter is to be told of
// fewer bytes than the buffer holds.
struct FilterCase {
  const char* name;
  std::string text;
  std::string expected;
  // Bytes of `text` that count as the text; the rest lies behind the count
  // and must not take part (nothing = the whole text).
  std::size_t count = std::string::npos;
};

// Runs one row on a buffer of its own, because a filter rewrites the text in place and the row is
// const. The three checks build on each other: the count is bounded first, and only then used to
// read the kept bytes and the byte behind them.
void checkFilter(const Filter& filter, const FilterCase& row) {
  SCOPED_TRACE(row.name);
  std::vector<char> buffer(row.text.begin(), row.text.end());
  buffer.push_back('\0');
  const std::size_t count = row.count == std::string::npos ? row.text.size() : row.count;
  const std::uint64_t result = filter(buffer.data(), count);
  // This has to end the check rather than just report: the buffer is one byte longer than the
  // text, so a larger result would make the reads below run past its end.
  ASSERT_LE(result, count) << "a filter never grows the text";
  const auto kept = static_cast<std::size_t>(result);
  EXPECT_EQ(result, row.expected.size());
  EXPECT_EQ(showBytes(std::string(buffer.data(), kept)), showBytes(row.expected));
  EXPECT_EQ(buffer[kept], '\0') << "no zero byte behind the text";
}

void checkAll(const Filter& filter, const std::vector<FilterCase>& rows) {
  for (const FilterCase& row : rows) checkFilter(filter, row);
}

// The keys are captured by value, so the returned filter owns them and can be called after the
// arguments of this function are gone.
Filter blocks(std::string begin, std::string end) {
  return
      [begin, end](char* text, std::uint64_t count) { return dropBlocks(text, count, begin, end); };
}

Filter keyLines(std::string key) {
  return [key](char* text, std::uint64_t count) { return dropKeyLines(text, count, key); };
}

Filter cutKey(std::string key) {
  return [key](char* text, std::uint64_t count) { return cutAtKey(text, count, key); };
}

}  // namespace

TEST(DropBlocks, RemovesEveryBlockFromBeginKeyThroughEndKey) {
  checkAll(blocks("/*", "*/"),
           {
               {"one block inside a line", "ab/*cd*/ef\n", "abef\n"},
               {"two blocks in one line", "a/*x*/b/*y*/c\n", "abc\n"},
               {"a block across lines takes the line feeds inside it", "a/*x\ny\nz*/b\nc\n",
                "ab\nc\n"},
               {"a block right behind another block goes too", "a/*x*//*y*/b\n", "ab\n"},
               {"three blocks back to back", "/*1*//*2*//*3*/z", "z"},
               {"one byte between two blocks stays", "a/*x*/ /*y*/b\n", "a b\n"},
               {"the text may end with the end key", "ab/*cd*/", "ab"},
               {"the whole text is one block", "/*all*/", ""},
               {"a text without a begin key is unchanged", "ab*/cd\n", "ab*/cd\n"},
               {"an empty text stays empty", "", ""},
           });
}

TEST(DropBlocks, AnUnclosedBlockRunsToTheEndOfTheText) {
  checkAll(blocks("/*", "*/"),
           {
               {"unclosed after some lines", "ab\n/*cd\nef\n", "ab\n"},
               {"unclosed after a closed block", "a/*x*/b/*c\nd\n", "ab"},
               {"an end key inside the begin key does not close it", "a/*/b\n", "a"},
               {"an end key cut off by the count does not close it", "ab/*cd*/", "ab", 7},
           });
}

TEST(DropBlocks, PartialMatchesArePassedOver) {
  checkAll(blocks("/*", "*/"),
           {
               {"partial begin and end keys", "a/b/*c*d*/e\n", "a/be\n"},
               {"the end key is searched only behind the begin key", "a/*/b*/c\n", "ac\n"},
               {"a begin key cut off by the count is no begin key", "ab/*", "ab/", 3},
           });
  // A failed match must not swallow the start of a real one. "BEGBEGIN" fails at its fourth byte,
  // which is itself the B of the true key, and in "ENEND" the true key starts at the second E. The
  // last BEGIN has no END, so it goes to the end of the text and "xBEGz" with its line feed
  // remains.
  checkAll(blocks("BEGIN", "END"),
           {
               {"longer keys with partial matches", "xBEGBEGINyENENDz\nBEGIN", "xBEGz\n"},
               {"keys are compared with letter case", "a begin x end b\n", "a begin x end b\n"},
           });
}

// An empty key would match at every position, so it has to switch the whole filter off, whichever
// of the two keys it is.
TEST(DropBlocks, AnEmptyKeyLeavesTheTextUnchanged) {
  const std::string text = "a/*x*/b\n";
  checkFilter(blocks("", "*/"), {"empty begin key", text, text});
  checkFilter(blocks("/*", ""), {"empty end key", text, text});
  checkFilter(blocks("", ""), {"both keys empty", text, text});
}

TEST(DropKeyLines, RemovesLinesWhoseFirstVisibleByteStartsTheKey) {
  // The skipped bytes are the codes up to 0x20 except the line feed. Skipping that one too would
  // let the empty line in "a\n\nXb" pass for the start of the key line and be lost with it. The
  // row with a zero byte needs the `s` suffix, or its string would end at that byte.
  checkAll(keyLines("X"),
           {
               {"key lines with and without leading blanks", "aa\nXbb\ndd\n  Xee\nff\n",
                "aa\ndd\nff\n"},
               {"a line of the key alone goes with its line feed", "a\nX\nb\n", "a\nb\n"},
               {"consecutive key lines", "a\nX1\nX2\nX3\nb\n", "a\nb\n"},
               {"leading control bytes are skipped", "a\n\t\r\x01\x1f Xb\nc\n", "a\nc\n"},
               {"a leading zero byte is skipped", "a\n\0Xb\nc\n"s, "a\nc\n"},
               {"the skip does not cross an empty line", "a\n\nXb\nc\n", "a\n\nc\n"},
               {"the bytes 0x7F and 0xA0 are not skipped", "a\n\x7FXb\n\xA0Xc\n",
                "a\n\x7FXb\n\xA0Xc\n"},
               {"a key inside a line does not count", "a\nbX\n", "a\nbX\n"},
               {"blank lines stay", "a\n  \n\nb\n", "a\n  \n\nb\n"},
           });
}

TEST(DropKeyLines, TheFirstLineIsNeverRemoved) {
  // Being first depends on position alone. In "\nXa\nb\n" the empty line is the first one, so "Xa"
  // is the second and is removed, while a text that is just "X" stays whole.
  checkAll(keyLines("X"),
           {
               {"first line begins with the key", "Xa\nb\nXc\n", "Xa\nb\n"},
               {"first line begins with blanks and the key", "  Xa\nb\n", "  Xa\nb\n"},
               {"the text is one key line", "X", "X"},
               {"an empty first line, then a key line", "\nXa\nb\n", "\nb\n"},
           });
}

TEST(DropKeyLines, ALastLineWithoutLineFeedIsRemovedToTheEnd) {
  // A key line takes its own line feed with it, not the one before it, so "a\nXb" leaves "a\n" and
  // not "a". With count 4 the line is seen as "Xb", and the c behind it must not be moved into the
  // result.
  checkAll(keyLines("X"),
           {
               {"the line feed before it belongs to the line before", "a\nXb", "a\n"},
               {"a key line last after an empty line", "a\n\nX", "a\n\n"},
               {"a key line that the count cuts short", "a\nXbc", "a\n", 4},
           });
}

TEST(DropKeyLines, PartialAndEmptyKeys) {
  // The key is XY, so neither "Xb" nor the single X that ends the text is a match.
  checkFilter(keyLines("XY"), {"a partial match keeps the line", "a\nXb\nXYc\nX", "a\nXb\nX"});
  // With count 3 the text ends between X and Y. The Y is still in the buffer, so a comparison that
  // ignored the count would find the key and drop the line.
  checkFilter(keyLines("XY"), {"the key must lie inside the text", "a\nXY", "a\nX", 3});
  checkFilter(keyLines("x"), {"letter case counts", "a\nXb\n", "a\nXb\n"});
  checkFilter(keyLines(""), {"an empty key keeps every line", "a\nb\n c\n", "a\nb\n c\n"});
}

TEST(CutAtKey, CutsEveryLineAtTheFirstOccurrenceOfTheKey) {
  // The line feed outlives the cut, unlike in `dropKeyLines`: a line that is just "XZ" becomes an
  // empty line and the number of lines stays the same. Whatever follows the first key in a line
  // goes with it, a second key included, so "aXZbXZc" leaves "a".
  checkAll(cutKey("XZ"), {
                             {"a partial match passed over and a line of the key alone",
                              "aXYb\nd\nXZ\neXZf\n", "aXYb\nd\n\ne\n"},
                             {"the key twice in one line", "aXZbXZc\nd\n", "a\nd\n"},
                             {"the key at the very start", "XZa\nb\n", "\nb\n"},
                             {"the last line without line feed", "a\nbXZc", "a\nb"},
                             {"the last line is the key alone", "a\nXZ", "a\n"},
                             {"a partial match at the end of the text", "abX", "abX"},
                             {"a key cut off by the count", "abXZ", "abX", 3},
                             {"lines without the key are unchanged", "ab\n\ncd\n", "ab\n\ncd\n"},
                             {"letter case counts", "axzb\n", "axzb\n"},
                         });
  checkFilter(cutKey(""), {"an empty key cuts nothing", "aXZb\nc\n", "aXZb\nc\n"});
}

TEST(DropEmptyLines, TurnsEveryRunOfLineFeedsIntoOne) {
  // A run at the start also shrinks to one line feed, not to none, so "\n\na" still begins with an
  // empty line. A line holding a blank separates two runs: "a\n \n\nb" loses one line feed, the
  // second of the pair behind the blank.
  checkAll(dropEmptyLines,
           {
               {"one empty line", "a\n\nb\n", "a\nb\n"},
               {"no empty line", "a\nb\n", "a\nb\n"},
               {"a run at the start keeps one empty first line", "\n\na\n", "\na\n"},
               {"a long run at the start", "\n\n\n\na\nb", "\na\nb"},
               {"a single line feed at the start stays", "\na\n", "\na\n"},
               {"several runs", "a\n\n\nb\n\nc", "a\nb\nc"},
               {"a run at the end", "a\n\n\n", "a\n"},
               {"line feeds only", "\n\n\n", "\n"},
               {"blank lines are not empty", "a\n \n\nb\n", "a\n \nb\n"},
               {"a run cut short by the count", "a\n\n\n", "a\n", 3},
               {"an empty text", "", ""},
           });
}

TEST(TabsToBlanks, TurnsEveryTabIntoOneBlank) {
  // One byte is exchanged for one byte, with no regard to tab stops, so the result equals the
  // count in each of these cases.
  checkAll(tabsToBlanks, {
                             {"one tab", "a\tb", "a b"},
                             {"tabs at both ends and runs", "\t\ta\n\t", "  a\n "},
                             {"no tab", "a b\n", "a b\n"},
                             {"a tab behind the count stays", "a\tb\t", "a b", 3},
                         });
}

TEST(SqueezeBlanks, TurnsEveryRunOfBlanksIntoOne) {
  // Only the blank itself forms a run, so "a \t b" stays as it is. The order of the two filters
  // therefore matters: with `tabsToBlanks` first, the same text becomes three blanks in a row and
  // then one.
  checkAll(squeezeBlanks, {
                              {"a run inside a line", "a   b", "a b"},
                              {"single blanks stay", " a b ", " a b "},
                              {"a run at the very end", "a  ", "a "},
                              {"a run at the very start", "   a", " a"},
                              {"runs in several lines", "a  \n  b\n", "a \n b\n"},
                              {"a tab breaks a run", "a \t b", "a \t b"},
                              {"a line feed breaks a run", "a \n b", "a \n b"},
                              {"blanks only", "    ", " "},
                              {"an empty text", "", ""},
                          });
}

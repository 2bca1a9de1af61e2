#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "output/result_writer.hpp"
#include "platform/text_file.hpp"
#include "support/run_program.hpp"
#include "support/scratch_directory.hpp"

namespace {

using namespace std::string_literals;

TEST(ShortRules, EverySingleByteIsKeptOrLeftOutByItsCodeAlone) {
  for (int code = 0; code <= 0xFF; ++code) {
    SCOPED_TRACE("byte " + std::to_string(code));
    // The 'x' is kept by both rules, so each result can only be 0 or 1 and depends on the first
    // byte alone. Where char is signed, codes from 0x80 on are negative here; a plain signed
    // comparison with 0x20 would wrongly skip them as blanks.
    const char text[2] = {static_cast<char>(code), 'x'};
    const std::uint64_t blanksSkipped = code <= 0x20 ? 1 : 0;
    const std::uint64_t nonGraphicSkipped = code >= 0x21 && code <= 0x7E ? 0 : 1;
    EXPECT_EQ(skipLeadingBlanks(text, 2), blanksSkipped);
    EXPECT_EQ(skipNonGraphic(text, 2), nonGraphicSkipped);
  }
}

// `length` is given apart from the text so that a row can end the search early: "  x" with length
// 2 gives 2, and the x is not looked at.
struct SkipCase {
  const char* name;
  std::string text;
  std::uint64_t length;
  std::uint64_t leadingBlanks;  // what skipLeadingBlanks returns
  std::uint64_t nonGraphic;     // what skipNonGraphic returns
};

TEST(ShortRules, TheFirstKeptCharacterOrTheEndOfTheText) {
  // The rules part at bytes outside 0x21 to 0x7E. For " \xFF x" the blank rule stops at 0xFF and
  // returns 1, while the graphic rule passes it and the next blank and returns 3. The 0x7F text is
  // written as two literals because d and e are hex digits and would be read into the escape.
  const std::vector<SkipCase> cases = {
      {"a tab, two blanks and abc", "\t  abc", 6, 3, 3},
      {"blanks only give the length", "   ", 3, 3, 3},
      {"an empty text", "", 0, 0, 0},
      {"nothing to skip", "abc", 3, 0, 0},
      {"0xE4 ends only the blank rule", "\xE4rger", 5, 0, 1},
      {"0x7F ends only the blank rule",
       "\x7F"
       "del",
       4, 0, 1},
      {"blank, 0xFF, blank, letter", " \xFF x", 4, 1, 3},
      {"a zero byte is skipped like a blank", "\0\0a"s, 3, 2, 2},
      {"the length bounds the search", "  x", 2, 2, 2},
      {"control characters", "\x01\x1F\x0Dz", 4, 3, 3},
  };
  for (const SkipCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(skipLeadingBlanks(c.text.data(), c.length), c.leadingBlanks);
    EXPECT_EQ(skipNonGraphic(c.text.data(), c.length), c.nonGraphic);
  }
}

struct EntryCase {
  const char* name;
  const char* format;
  ShortRule shortRule;
  std::string text;
  std::uint64_t number;
  std::string insert;  // the insert text with its leading line feed, or empty
  std::string expected;
  bool severalLines = false;
};

// Reads in binary mode so that carriage returns reach the comparison. An empty file gives an empty
// string, which is what the rows for a left-out line expect.
std::string readBack(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(ResultWriter, AnEntryIsItsLineInTheFormatThenTheInsertText) {
  const std::vector<EntryCase> cases = {
      {"the text alone", "%s\n", ShortRule::none, "abc", 1, "", "abc\r\n"},
      {"number and two blanks", "%i  %s\n", ShortRule::none, "abc", 12, "", "12  abc\r\n"},
      {"number and one blank", "%i %s\n", ShortRule::none, "abc", 12, "", "12 abc\r\n"},
      {"a number past the signed 32-bit range is written true", "%i  %s\n", ShortRule::none, "abc",
       3000000000U, "", "3000000000  abc\r\n"},
      {"the largest 32-bit number", "%i  %s\n", ShortRule::none, "abc", 4294967295U, "",
       "4294967295  abc\r\n"},
      {"a number past 32 bits", "%i  %s\n", ShortRule::none, "abc", 4294967296U, "",
       "4294967296  abc\r\n"},
      {"the largest number", "%i  %s\n", ShortRule::none, "abc", ~std::uint64_t{0}, "",
       "18446744073709551615  abc\r\n"},
      // Each count of digits, and the numbers beside a change of it.
      {"number 0", "%i  %s\n", ShortRule::none, "x", 0, "", "0  x\r\n"},
      {"number 9", "%i  %s\n", ShortRule::none, "x", 9, "", "9  x\r\n"},
      {"number 10", "%i  %s\n", ShortRule::none, "x", 10, "", "10  x\r\n"},
      {"number 99", "%i  %s\n", ShortRule::none, "x", 99, "", "99  x\r\n"},
      {"number 100", "%i  %s\n", ShortRule::none, "x", 100, "", "100  x\r\n"},
      {"number 1001", "%i  %s\n", ShortRule::none, "x", 1001, "", "1001  x\r\n"},
      {"number 99999", "%i  %s\n", ShortRule::none, "x", 99999, "", "99999  x\r\n"},
      {"number 1234567", "%i  %s\n", ShortRule::none, "x", 1234567, "", "1234567  x\r\n"},
      {"number 10000000", "%i  %s\n", ShortRule::none, "x", 10000000, "", "10000000  x\r\n"},
      {"number 999999999", "%i  %s\n", ShortRule::none, "x", 999999999, "", "999999999  x\r\n"},
      {"number 10^19", "%i  %s\n", ShortRule::none, "x", 10000000000000000000U, "",
       "10000000000000000000  x\r\n"},
      {"number 10^19 - 1", "%i  %s\n", ShortRule::none, "x", 9999999999999999999U, "",
       "9999999999999999999  x\r\n"},
      {"an empty line", "%s\n", ShortRule::none, "", 4, "", "\r\n"},
      {"an empty line with its number", "%i  %s\n", ShortRule::none, "", 4, "", "4  \r\n"},
      {"leading blanks kept without a short rule", "%s\n", ShortRule::none, "\t  abc", 1, "",
       "\t  abc\r\n"},
      {"leading blanks left out", "%s\n", ShortRule::skipLeadingBlanks, "\t  abc", 1, "",
       "abc\r\n"},
      {"blanks only in the short form", "%s\n", ShortRule::skipLeadingBlanks, "   ", 1, "", "\r\n"},
      {"blanks only in the short form with a number", "%i  %s\n", ShortRule::skipLeadingBlanks,
       "   ", 7, "", "7  \r\n"},
      {"a line of length 0 is left out in the short form", "%i  %s\n", ShortRule::skipLeadingBlanks,
       "", 7, "", ""},
      {"0xE4 stays with the blank rule", "%s\n", ShortRule::skipLeadingBlanks, "\xE4x", 1, "",
       "\xE4x\r\n"},
      {"0xE4, 0x7F and a blank go with the graphic rule", "%s\n", ShortRule::skipNonGraphic,
       "\xE4\x7F x", 1, "", "x\r\n"},
      {"the text ends at a zero byte", "%s\n", ShortRule::none, "b\0c"s, 2, "", "b\r\n"},
      {"a lone carriage return is written as it is", "%s\n", ShortRule::none, "a\rb", 1, "",
       "a\rb\r\n"},
      {"the insert text follows the line", "%i  %s\n", ShortRule::none, "abc", 3, "\nX\n",
       "3  abc\r\n\r\nX\r\n"},
      {"the insert text without a final line feed", "%s\n", ShortRule::none, "abc", 3, "\nX",
       "abc\r\n\r\nX"},
      {"the insert text follows an empty line", "%s\n", ShortRule::none, "", 3, "\nX\n",
       "\r\n\r\nX\r\n"},
      {"no insert text for a left-out line", "%s\n", ShortRule::skipLeadingBlanks, "", 3, "\nX\n",
       ""},
      {"the insert text follows a blank line in the short form", "%s\n",
       ShortRule::skipLeadingBlanks, "  ", 3, "\nX\n", "\r\n\r\nX\r\n"},
      {"line feeds inside a record of several lines", "%i  %s\n", ShortRule::none, "a\nb\n", 5, "",
       "5  a\r\nb\r\n\r\n", true},
  };
  const std::string path = makeScratchFile("tarvex-entry");
  ASSERT_FALSE(path.empty());
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    LineRecord record = makeRecord(0, text.size(), text.data());
    record.mark = '+';
    EntryStyle style;
    style.layouts[0] = compileFormat(c.format);
    style.shortRule = c.shortRule;
    if (!c.insert.empty()) {
      style.insert = c.insert.data();
      style.insertLength = c.insert.size();
    }
    style.textMayHoldLineFeeds = c.severalLines;
    TextFile file;
    ASSERT_TRUE(createTextFile(file, path.c_str()));
    writeEntry(file, record, c.number, style, EntryClass::newLine);
    ASSERT_TRUE(closeTextFile(file));
    EXPECT_EQ(showBytes(readBack(path)), showBytes(c.expected));
  }
  unlink(path.c_str());
}

}  // namespace

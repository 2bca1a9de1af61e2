/*
 * Checks how response-file text becomes arguments and how an ArgumentList answers for entries it
 * does not hold. The split helper prepares a list whose entry 0 is taken, runs parseResponseText
 * on a writable buffer and copies the results out for comparison. Further tests pin down that
 * arguments are pointers into the caller's buffer, cut by zero bytes, and that the list has a
 * fixed capacity. The last one covers reads at or past the count.
 */
#include "cmdline/argument_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Splits the text as a response file's data (line ends already read as line
// feeds) into a list that holds the empty entry 0, as the response form does.
std::vector<std::string> split(const std::string& text, ArgumentList& list) {
  list.count = 1;
  list.entries[0] = "";
  // An argument that reaches the end of the data, as in "/z" without a line end, has no separator
  // behind it to become its terminator, so it needs this extra zero byte.
  std::string buffer = text + '\0';  // one byte longer than the data
  EXPECT_TRUE(parseResponseText(list, buffer.data(), text.size()));
  std::vector<std::string> arguments;
  // Copies are needed because the entries point into buffer, which is gone after the return; from
  // then on just list.count and entry 0 may be read.
  for (int i = 1; i < list.count; ++i) arguments.emplace_back(argumentText(list, i));
  return arguments;
}

struct SplitCase {
  const char* name;
  std::string text;
  std::vector<std::string> arguments;
};

}  // namespace

TEST(ResponseText, SplitsIntoArgumentsInFileOrder) {
  // Some literals are broken in two after a hex escape because the escape takes in every hex digit
  // that follows: "\x84cd" would be one escape, not a byte and two letters.
  const std::vector<SplitCase> cases = {
      {"one line", "ref.txt new.txt res.txt /z\n", {"ref.txt", "new.txt", "res.txt", "/z"}},
      {"one per line", "ref.txt\nnew.txt\nres.txt\n/z\n", {"ref.txt", "new.txt", "res.txt", "/z"}},
      {"tabs and runs of blanks",
       "\tref.txt\tnew.txt \t res.txt  /z\t\n",
       {"ref.txt", "new.txt", "res.txt", "/z"}},
      {"empty lines between", "\n\nref.txt\n\n\nnew.txt\n", {"ref.txt", "new.txt"}},
      {"last argument without line end",
       "ref.txt new.txt res.txt /z",
       {"ref.txt", "new.txt", "res.txt", "/z"}},
      {"comment line ignored", "* a comment /x res\nref.txt new.txt\n", {"ref.txt", "new.txt"}},
      {"comment behind an argument", "ref.txt *note more words\nnew.txt\n", {"ref.txt", "new.txt"}},
      {"comment right after a line end", "a\n*c d\nb\n", {"a", "b"}},
      {"comment at the end of the data", "a b\n* tail without line end", {"a", "b"}},
      {"comment as the whole file", "*x\n", {}},
      {"star inside an argument", "ref*.txt x*\n", {"ref*.txt", "x*"}},
      {"quoted argument with a blank", "\"my file.txt\" new.txt\n", {"my file.txt", "new.txt"}},
      {"empty quotes", "\"\" x\n", {"", "x"}},
      {"quote inside an unquoted word", "ab\"cd ef\n", {"ab\"cd", "ef"}},
      {"quoted argument ended by a line feed", "\"my file\nnext\n", {"my file", "next"}},
      {"quoted argument ended by a star", "\"ab*cd\" x\n", {"ab", "cd\"", "x"}},
      {"quoted argument followed directly by a word", "\"ab\"cd\n", {"ab", "cd"}},
      {"quoted argument at the end of the data", "x \"a b", {"x", "a b"}},
      {"quoted argument keeps tabs and high bytes", "\"a\t\x84 b\"\n", {"a\t\x84 b"}},
      {"high byte splits a name",
       "ab\x84"
       "cd\n",
       {"ab", "cd"}},
      {"byte 0xFF and 0x7F split too",
       "a\xFF"
       "b\x7F"
       "c\n",
       {"a", "b", "c"}},
      {"control characters and a lone carriage return split",
       "a\x01"
       "b\rc\n",
       {"a", "b", "c"}},
      {"blanks and tabs only", "   \n\t\n", {}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    ArgumentList list;
    EXPECT_EQ(split(c.text, list), c.arguments);
    EXPECT_EQ(list.count, static_cast<int>(c.arguments.size()) + 1);
    EXPECT_STREQ(argumentText(list, 0), "");
  }
}

TEST(ResponseText, ArgumentsStayInsideTheBuffer) {
  std::string text = "ref.txt new.txt\n";
  ArgumentList list;
  list.count = 1;
  ASSERT_TRUE(parseResponseText(list, text.data(), text.size()));
  ASSERT_EQ(list.count, 3);
  EXPECT_EQ(list.entries[1], text.data());
  // "ref.txt" fills bytes 0 to 6 and the blank at 7 becomes its terminator, so the second argument
  // starts at 8 and ends at the former line feed, byte 15.
  EXPECT_EQ(list.entries[2], text.data() + 8);
  EXPECT_EQ(text[7], '\0');
  EXPECT_EQ(text[15], '\0');
}

TEST(ResponseText, HoldsAtMost511Arguments) {
  // Entry 0 is already counted, so 511 arguments bring the count to 512; one more must be refused.
  for (const int arguments : {511, 512}) {
    SCOPED_TRACE(arguments);
    std::string text;
    for (int k = 0; k < arguments; ++k) text += "x\n";
    ArgumentList list;
    list.count = 1;
    EXPECT_EQ(parseResponseText(list, text.data(), text.size()), arguments == 511);
    if (arguments == 511) {
      EXPECT_EQ(list.count, 512);
    }
  }
}

TEST(ArgumentList, EntriesAtOrBeyondTheCountAreAbsentAndEmpty) {
  ArgumentList list;
  list.entries[0] = "prog";
  list.entries[1] = "ref";
  // Lies behind the count of 2, so it must read as absent although the slot holds text.
  list.entries[2] = "stale";
  list.count = 2;
  EXPECT_TRUE(argumentPresent(list, 1));
  EXPECT_STREQ(argumentText(list, 1), "ref");
  EXPECT_FALSE(argumentPresent(list, 2));
  EXPECT_STREQ(argumentText(list, 2), "");
  EXPECT_FALSE(argumentPresent(list, kArgumentEntries));
  EXPECT_STREQ(argumentText(list, kArgumentEntries + 5), "");
}

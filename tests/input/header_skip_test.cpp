// Where a file's header ends: the empty-line rule ("/HE"), the text rule
// ("/HE:") and the line-start rule ("/HEL:"), alone and together.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/header_skip.hpp"

namespace {

struct HeaderCase {
  const char* name;
  std::string text;
  HeaderRules rules;
  std::uint64_t expected;
  // Bytes of `text` that count as the text (nothing = the whole text).
  std::size_t count = std::string::npos;
};

// The search over a text that arrives in pieces: the text so far grows by
// `step` bytes a time, and the search goes on over it until it ends.
std::uint64_t headerEndInPieces(const std::string& text, std::size_t count,
                                const HeaderRules& rules, std::size_t step) {
  HeaderSearch search = startHeaderSearch(rules);
  for (std::size_t arrived = 0;; arrived += step) {
    const bool last = arrived >= count;
    const std::uint64_t end = last ? count : arrived;
    if (searchHeader(search, TextWindow{text.data(), 0, end}, last)) return search.offset;
    if (last) {
      ADD_FAILURE() << "the search does not end with the text";
      return 0;
    }
  }
}

void checkAll(const std::vector<HeaderCase>& rows) {
  for (const HeaderCase& row : rows) {
    SCOPED_TRACE(row.name);
    const std::size_t count = row.count == std::string::npos ? row.text.size() : row.count;
    EXPECT_EQ(headerEnd(row.text.data(), count, row.rules), row.expected);
    for (const std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
      EXPECT_EQ(headerEndInPieces(row.text, count, row.rules, step), row.expected)
          << "arriving " << step << " bytes a time";
    }
  }
}

using Rule = std::optional<std::string_view>;
constexpr std::nullopt_t noRule = std::nullopt;

// The rules in force: the empty-line rule, the text rule's text and the
// line-start rule's text.
HeaderRules rules(bool emptyLineRule, Rule textRule = noRule, Rule lineStartRule = noRule) {
  HeaderRules result;
  result.emptyLine = emptyLineRule;
  result.text = textRule;
  result.lineStart = lineStartRule;
  return result;
}

const HeaderRules emptyLine = rules(true);
HeaderRules text(const char* t) { return rules(false, t); }
HeaderRules lineStart(const char* t) { return rules(false, noRule, t); }

}  // namespace

TEST(HeaderEnd, EmptyLineRuleEndsTheHeaderAtTheFirstEmptyLine) {
  checkAll({
      {"a title and an empty line", "title\n\nabd\n", emptyLine, 7},
      {"no empty line", "a\nb\n", emptyLine, 0},
      {"no empty line and no final line feed", "a\nb", emptyLine, 0},
      {"a text that starts with two line feeds", "\n\nab\n", emptyLine, 2},
      {"two line feeds alone", "\n\n", emptyLine, 2},
      {"the empty line is the last line", "abd\n\n", emptyLine, 5},
      {"a run of empty lines ends at the first", "a\n\n\nb\n", emptyLine, 3},
      {"one line with its line feed", "a\n", emptyLine, 0},
      {"an empty line behind the count", "a\n\n", emptyLine, 0, 2},
      {"no rule at all", "title\n\nabd\n", rules(false), 0},
  });
}

TEST(HeaderEnd, TextRuleEndsTheHeaderWithTheLineThatHoldsTheText) {
  checkAll({
      {"the text inside the second line", "a\nbENDx\nd\n", text("END"), 8},
      {"the text in the first line", "ENDa\nb\n", text("END"), 5},
      {"the first occurrence counts", "aEND\nbEND\nc\n", text("END"), 5},
      {"the text ends its line", "xEND\nb\n", text("END"), 5},
      {"the text only in a last line without line feed", "a\nbEND", text("END"), 6},
      {"the text does not occur", "a\nb\n", text("END"), 0},
      {"letter case counts", "a\nend\nb\n", text("END"), 0},
      {"the text cut off by the end of the text", "a\nEN", text("END"), 0},
      {"the text cut off by the count", "a\nEND\n", text("END"), 0, 4},
      {"an empty text ends the header with the first line", "ab\ncd\n", text(""), 3},
  });
}

TEST(HeaderEnd, LineStartRuleEndsTheHeaderWithTheFirstLineThatBeginsWithTheText) {
  checkAll({
      {"a line that begins with the text after the first line", "END\na\nENDz\nb\n",
       lineStart("END"), 11},
      {"the first line never counts", "END\na\n", lineStart("END"), 0},
      {"blanks are not skipped", "a\n END\nb\n", lineStart("END"), 0},
      {"the text inside a line does not count", "a\nxEND\nEND\n", lineStart("END"), 11},
      {"the matching line is a last line without line feed", "a\nENDx", lineStart("END"), 6},
      {"the text cut off by the end of the text", "a\nEN", lineStart("END"), 0},
      {"letter case counts", "a\nend\nb\n", lineStart("END"), 0},
  });
}

TEST(HeaderEnd, EachRuleStartsWhereThePreviousOneEnded) {
  // Header ends: empty line at 7, text behind it at 15, line start behind
  // that at 21; alone the text rule gives 6 and the line-start rule 15.
  const std::string text3 = "END a\n\nb\nEND c\nd\nEND\ne\n";
  checkAll({
      {"empty-line rule alone", text3, emptyLine, 7},
      {"text rule alone", text3, text("END"), 6},
      {"line-start rule alone", text3, lineStart("END"), 15},
      {"empty line, then text", text3, rules(true, "END"), 15},
      {"empty line, then line start", text3, rules(true, noRule, "END"), 15},
      {"text, then line start", text3, rules(false, "END", "END"), 15},
      {"all three rules", text3, rules(true, "END", "END"), 21},
      {"the text rule does not look before the empty line", "END\n\nb\n", rules(true, "END"), 0},
      {"the line at the offset itself is not tested", "a\n\nEND\nb\nENDx\nc\n",
       rules(true, noRule, "END"), 14},
      {"a rule that found nothing does not stop the next one", "aEND\nb\n", rules(true, "END"), 5},
      {"an empty text after the empty-line rule", "t\n\nab\ncd\n", rules(true, ""), 6},
  });
}

TEST(HeaderEnd, ARuleThatFindsNothingUndoesTheHeaderFoundBeforeIt) {
  const std::string text3 = "END a\n\nb\nEND c\nd\nEND\ne\n";
  checkAll({
      {"empty line found, text not", "t\n\na\n", rules(true, "ZZ"), 0},
      {"empty line found, line start not", "t\n\na\n", rules(true, noRule, "ZZ"), 0},
      {"text found, line start not", "xEND\na\nb\n", rules(false, "END", "ZZ"), 0},
      {"empty line and text found, line start not", text3, rules(true, "END", "ZZ"), 0},
      {"the rule after the undone one starts from the beginning", "a\nEND1\n\nx\nEND2\ny\n",
       rules(true, "ZZ", "END"), 7},
  });
}

TEST(HeaderEnd, ARuleDoesNothingWhenFewerThanTwoBytesFollow) {
  checkAll({
      {"one byte left after the empty-line rule, text rule", "a\n\nb", rules(true, "zz"), 3},
      {"one byte left after the empty-line rule, line-start rule", "a\n\nb",
       rules(true, noRule, "zz"), 3},
      {"nothing left after the empty-line rule", "ab\n\n", rules(true, "zz", "zz"), 4},
      {"one byte left after the text rule", "xEND\nq", rules(false, "END", "q"), 5},
      {"a one-byte text, text rule", "x", text("x"), 0},
      {"a one-byte text, empty-line rule", "\n", emptyLine, 0},
      {"an empty text", "", rules(true, "", ""), 0},
      {"two bytes are enough", "ab", text("b"), 2},
  });
}

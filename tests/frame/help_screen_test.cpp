// What the pager and the console rely on in the help texts; the texts' bytes
// themselves are checked where the program shows them (the golden files of
// tests/e2e/help_screen_test.cpp).
#include "frame/help_screen.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// Whether every non-ASCII byte belongs to a whole UTF-8 sequence of an o or a
// u umlaut, the two characters the code page 850 form of the console has
// bytes for in these texts.
bool onlyUmlautsBeyondAscii(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) < 0x80) continue;
    if (text.substr(i, 2) != "\xC3\xB6" && text.substr(i, 2) != "\xC3\xBC") return false;
    ++i;
  }
  return true;
}

bool ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

TEST(HelpTexts, EachLanguageExplainsTheSameSwitchLettersInTheSameOrder) {
  // After the syntax, one text a letter, "/" first; the example last.
  const std::string_view letters = "/anlzwgbths12or";
  for (const Language language : {Language::english, Language::german}) {
    const bool german = language == Language::german;
    SCOPED_TRACE(german ? "german" : "english");
    const auto& texts = helpTexts(language);
    ASSERT_EQ(texts.size(), letters.size() + 2);
    EXPECT_EQ(texts.front().substr(0, 7), "Syntax:");
    EXPECT_EQ(texts.back().substr(0, german ? 8 : 7), german ? "Beispiel" : "Example");
    EXPECT_NE(texts.back().find("/ablhs"), std::string_view::npos);
    for (std::size_t k = 0; k < letters.size(); ++k) {
      SCOPED_TRACE(k + 2);
      const std::string_view text = texts[k + 1];
      EXPECT_EQ(text.substr(0, 3), std::string(1, letters[k]) + "  ");
      EXPECT_EQ(text.find('\n'), std::string_view::npos) << "a letter's text is one line";
    }
    for (const std::string_view text : texts) {
      EXPECT_FALSE(text.empty());
      EXPECT_TRUE(german ? onlyUmlautsBeyondAscii(text) : ascii(text)) << text;
    }
  }
}

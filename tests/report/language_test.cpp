/*
 * Checks the two steps that lead to German console output: choosing language and encoding from a
 * LANG value, and turning a UTF-8 text into the bytes the console gets. The LANG value is handed
 * to chooseLanguageFrom as an argument, so the table of cases runs without setting an environment
 * variable. The second test calls consoleText with its UTF-8 flag both on and off.
 */
#include "report/language.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Language, GermanWhenLangBeginsWithDeInAnyCase) {
  struct LanguageCase {
    const char* value;  // nullptr = LANG not set
    Language language;
    bool utf8;
  };
  const std::vector<LanguageCase> cases = {
      {nullptr, Language::english, false},
      {"", Language::english, false},
      {"d", Language::english, false},
      {"D", Language::english, false},
      {"DE", Language::german, false},
      {"de", Language::german, false},
      {"De", Language::german, false},
      {"dE", Language::german, false},
      {"de_DE", Language::german, false},
      {"DEU", Language::german, false},
      {"de_CH.ISO-8859-1", Language::german, false},
      {"en_US", Language::english, false},
      {"C", Language::english, false},
      {" de", Language::english, false},
      {"ede", Language::english, false},
      {"de_DE.UTF-8", Language::german, true},
      {"de_DE.utf8", Language::german, true},
      {"de_AT.Utf-8", Language::german, true},
      {"DE.UTF8", Language::german, true},
      {"en_US.UTF-8", Language::english, true},
      {"de_DE.UTF-16", Language::german, false},
      {"de_DE.utf", Language::german, false},
  };
  for (const LanguageCase& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "(not set)" : c.value);
    // A string_view must not be built from a null pointer, so the unset case gets an empty text
    // here and a null pointer in the call. The "" row still passes a real, empty view.
    const std::string_view text = c.value == nullptr ? "" : c.value;
    const LanguageChoice choice = chooseLanguageFrom(c.value == nullptr ? nullptr : &text);
    EXPECT_EQ(choice.language, c.language);
    // The utf8 column of an English row is not compared.
    if (c.language == Language::german) {
      EXPECT_EQ(choice.utf8, c.utf8);
    }
  }
}

TEST(Language, GermanTextsUseCodePage850UnlessUtf8) {
  // The two bytes \xC3\xBC become the single byte \x81.
  EXPECT_EQ(consoleText("Fehlende Zieldatei f\xC3\xBCr die letzte Option\n", false),
            "Fehlende Zieldatei f\x81r die letzte Option\n");
  EXPECT_EQ(consoleText("gel\xC3\xB6scht", false), "gel\x94scht");
  EXPECT_EQ(consoleText("gel\xC3\xB6scht f\xC3\xBCr", true), "gel\xC3\xB6scht f\xC3\xBCr");
  EXPECT_EQ(consoleText("plain ASCII\n", false), "plain ASCII\n");
}

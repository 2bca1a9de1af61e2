// The run's message language and the byte form of the German built-in texts.
#ifndef REPORT_LANGUAGE_HPP
#define REPORT_LANGUAGE_HPP

#include <string>
#include <string_view>

enum class Language { english, german };

struct LanguageChoice {
  Language language = Language::english;
  // German built-in texts are written in UTF-8 when set, else in code page 850.
  bool utf8 = false;
};

// German when LANG begins with "DE" in any letter case; an unset LANG is
// English. UTF-8 when LANG names a UTF-8 codeset ("UTF-8" or "utf8", any case).
LanguageChoice chooseLanguage();

// The same rule on a given value (nothing = not set).
LanguageChoice chooseLanguageFrom(const std::string_view* value);

// A built-in text written in UTF-8 in the source, in the bytes the console
// gets: unchanged for UTF-8, else with the umlauts in code page 850.
std::string consoleText(std::string_view utf8Text, bool utf8);

#endif  // REPORT_LANGUAGE_HPP

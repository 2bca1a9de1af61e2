/*
 * Language and encoding are read from LANG independently: "de_DE.UTF-8" gives German in UTF-8,
 * "de_DE" German in code page 850. chooseLanguage fetches the value and leaves the rule to
 * chooseLanguageFrom. The resulting `utf8` flag is what consoleText takes to decide whether a text
 * is converted.
 */
#include "report/language.hpp"

#include <cctype>

#include "platform/environment.hpp"

namespace {

// The cast matters because std::tolower is undefined for negative values other than EOF.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool containsIgnoringCase(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (std::size_t start = 0; start + part.size() <= text.size(); ++start) {
    bool same = true;
    for (std::size_t k = 0; k < part.size() && same; ++k) {
      same = lower(text[start + k]) == lower(part[k]);
    }
    if (same) return true;
  }
  return false;
}

}  // namespace

LanguageChoice chooseLanguageFrom(const std::string_view* value) {
  LanguageChoice choice;
  if (value == nullptr) return choice;
  const std::string_view lang = *value;
  if (lang.size() >= 2 && lower(lang[0]) == 'd' && lower(lang[1]) == 'e') {
    choice.language = Language::german;
  }
  choice.utf8 = containsIgnoringCase(lang, "utf-8") || containsIgnoringCase(lang, "utf8");
  return choice;
}

LanguageChoice chooseLanguage() {
  const auto value = environmentValue("LANG");
  if (!value) return chooseLanguageFrom(nullptr);
  const std::string_view text = *value;
  return chooseLanguageFrom(&text);
}

std::string consoleText(std::string_view utf8Text, bool utf8) {
  if (utf8) return std::string(utf8Text);
  struct Mapping {
    std::string_view utf8;
    char cp850;
  };
  static constexpr Mapping kMappings[] = {
      {"\xC3\xBC", '\x81'}, {"\xC3\xB6", '\x94'}, {"\xC3\xA4", '\x84'}, {"\xC3\x9C", '\x9A'},
      {"\xC3\x96", '\x99'}, {"\xC3\x84", '\x8E'}, {"\xC3\x9F", '\xE1'},
  };
  std::string bytes;
  // Conversion only shortens: a mapped pair of bytes becomes one, so 5 bytes holding one pair give
  // 4.
  bytes.reserve(utf8Text.size());
  for (std::size_t i = 0; i < utf8Text.size();) {
    bool mapped = false;
    for (const Mapping& m : kMappings) {
      // substr clips at the end of the text, so half a pair there matches nothing and is copied as
      // it is.
      if (utf8Text.substr(i, m.utf8.size()) == m.utf8) {
        bytes += m.cp850;
        i += m.utf8.size();
        mapped = true;
        break;
      }
    }
    // Bytes outside the table pass unchanged, one at a time, including other multibyte UTF-8
    // characters.
    if (!mapped) bytes += utf8Text[i++];
  }
  return bytes;
}

// Help screen: the switches explained in the run's language, with a pager
// that pauses for a key when the text reaches the bottom of the screen.
#ifndef FRAME_HELP_SCREEN_HPP
#define FRAME_HELP_SCREEN_HPP

#include <array>
#include <string_view>

#include "report/language.hpp"

struct Console;

// The 17 help texts of a language, in UTF-8.
const std::array<std::string_view, 17>& helpTexts(Language language);

// On a terminal: clears the screen, writes the texts page by page and waits
// for a last key. Into a pipe or a file: the texts and the prompt alone.
void showHelp(Console& console, const LanguageChoice& language);

#endif  // FRAME_HELP_SCREEN_HPP

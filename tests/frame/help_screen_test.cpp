#include "frame/help_screen.hpp"

#include <gtest/gtest.h>

#include "support/cmdline_help_texts.hpp"

TEST(HelpTexts, AreTheSeventeenTextsOfEachLanguage) {
  for (std::size_t k = 0; k < 17; ++k) {
    SCOPED_TRACE(k + 1);
    EXPECT_EQ(helpTexts(Language::english)[k], kEnglishHelp[k]);
    EXPECT_EQ(helpTexts(Language::german)[k], kGermanHelp[k]);
  }
}

#include "input/line_feeds.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// The first line feed at or after `from`, by a plain loop.
std::uint64_t plainNext(const std::string& text, std::uint64_t from) {
  while (from < text.size() && text[from] != '\n') ++from;
  return from < text.size() ? from : text.size();
}

std::vector<const LineFeedSearch*> availableSearches() {
  std::vector<const LineFeedSearch*> searches;
  for (const SearchKind kind : {SearchKind::portable, SearchKind::sse2, SearchKind::avx2}) {
    if (const LineFeedSearch* search = lineFeedSearchOf(kind)) searches.push_back(search);
  }
  return searches;
}

// Asks a scanner as the record cut does (from behind each line feed found)
// and with jumps of every length, some of them beyond a run of blocks.
TEST(LineFeedScanner, FindsTheLineFeedsOfAPlainLoopWithEverySearch) {
  std::mt19937_64 random(17);
  std::vector<std::string> texts = {"",
                                    "\n",
                                    "x",
                                    std::string(64, 'x'),
                                    std::string(64, '\n'),
                                    std::string(5000, 'x') + "\n",
                                    std::string(4095, 'x') + "\nab"};
  for (std::size_t at = 0; at < 130; ++at) {
    std::string text(200, 'y');
    text[at] = '\n';
    texts.push_back(text);
  }
  for (const std::uint64_t lineLength : {1u, 7u, 40u, 63u, 64u, 65u, 700u, 3000u}) {
    std::string text;
    while (text.size() < 9000) {
      text += std::string(random() % (lineLength + 1), 'z');
      text += random() % 5 == 0 ? '\0' : '\n';
    }
    texts.push_back(text);
  }
  for (const LineFeedSearch* search : availableSearches()) {
    for (const std::string& text : texts) {
      SCOPED_TRACE("search kind " + std::to_string(static_cast<int>(search->kind)) + ", " +
                   std::to_string(text.size()) + " bytes");
      {
        LineFeedScanner scanner(text.data(), text.size(), *search);
        std::uint64_t from = 0;
        while (from < text.size()) {
          const std::uint64_t found = scanner.next(from);
          ASSERT_EQ(found, plainNext(text, from)) << "from " << from;
          from = found + 1;
        }
      }
      LineFeedScanner scanner(text.data(), text.size(), *search);
      for (std::uint64_t from = 0; from < text.size(); from += 1 + random() % 3000) {
        ASSERT_EQ(scanner.next(from), plainNext(text, from)) << "jump to " << from;
      }
    }
  }
}

}  // namespace

#include "platform/line_feed_search.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

struct SearchText {
  std::string name;
  std::string text;
};

// Texts of a few blocks: a line feed at each byte of a 64-byte block (so at
// each byte of both 32-byte halves), in the last byte, none at all, only line
// feeds, zero bytes, CR LF, bytes with the high bit set, and random ones.
std::vector<SearchText> searchTexts() {
  std::vector<SearchText> texts;
  for (std::size_t at = 0; at < 128; ++at) {
    std::string text(192, 'x');
    text[at] = '\n';
    texts.push_back({"a line feed at byte " + std::to_string(at), text});
  }
  texts.push_back({"a line feed in the last byte", std::string(191, 'x') + "\n"});
  texts.push_back({"no line feed", std::string(300, 'x')});
  texts.push_back({"only line feeds", std::string(300, '\n')});
  texts.push_back({"zero bytes", std::string(200, '\0') + "\n" + std::string(63, '\0') + "\n"});
  texts.push_back({"a Ctrl-Z", std::string(150, 'x') + "\x1A\n" + std::string(50, 'x')});
  std::string crlf;
  while (crlf.size() < 400) crlf += "ab\r\n";
  texts.push_back({"CR LF lines", crlf});
  texts.push_back({"bytes with the high bit",
                   std::string(100, '\x8a') + "\n" + std::string(100, '\xff') + "\n\x0a\xca"s});
  std::mt19937_64 random(3);
  for (int k = 0; k < 8; ++k) {
    std::string text(1000 + 37 * static_cast<std::size_t>(k), 'x');
    for (char& c : text) {
      const auto pick = random() % 8;
      c = pick == 0 ? '\n' : pick == 1 ? '\0' : pick == 2 ? '\r' : static_cast<char>(random());
    }
    texts.push_back({"random text " + std::to_string(k), text});
  }
  return texts;
}

std::uint64_t plainMask(const char* p) {
  std::uint64_t mask = 0;
  for (int k = 0; k < 64; ++k) {
    if (p[k] == '\n') mask |= std::uint64_t{1} << k;
  }
  return mask;
}

std::uint64_t plainCount(const char* p, std::uint64_t count) {
  std::uint64_t lines = 0;
  for (std::uint64_t i = 0; i < count; ++i) lines += p[i] == '\n' ? 1 : 0;
  return lines;
}

// Every kind this processor has: the portable loop and SSE2 on any x86-64,
// AVX2 where the processor has it.
std::vector<const LineFeedSearch*> availableSearches() {
  std::vector<const LineFeedSearch*> searches;
  for (const SearchKind kind : {SearchKind::portable, SearchKind::sse2, SearchKind::avx2}) {
    if (const LineFeedSearch* search = lineFeedSearchOf(kind)) searches.push_back(search);
  }
  return searches;
}

const char* kindName(SearchKind kind) {
  switch (kind) {
    case SearchKind::portable: return "portable";
    case SearchKind::sse2: return "SSE2";
    case SearchKind::avx2: return "AVX2";
  }
  return "?";
}

TEST(LineFeedSearch, EveryKindFindsTheLineFeedsOfAPlainLoop) {
  const std::vector<const LineFeedSearch*> searches = availableSearches();
#if defined(__x86_64__)
  ASSERT_NE(lineFeedSearchOf(SearchKind::sse2), nullptr) << "every x86-64 has SSE2";
#endif
  for (const LineFeedSearch* search : searches) {
    SCOPED_TRACE(kindName(search->kind));
    for (const SearchText& text : searchTexts()) {
      SCOPED_TRACE(text.name);
      // From every start within a block, so that the blocks stand at every
      // alignment, and every length up to the end.
      for (std::size_t start = 0; start < 64 && start < text.text.size(); ++start) {
        const char* p = text.text.data() + start;
        const std::size_t bytes = text.text.size() - start;
        const std::size_t blocks = bytes / 64;
        std::vector<std::uint64_t> masks(blocks + 1, 0x5a5a5a5a5a5a5a5a);
        search->masks(p, blocks, masks.data());
        for (std::size_t b = 0; b < blocks; ++b) {
          ASSERT_EQ(masks[b], plainMask(p + 64 * b)) << "start " << start << ", block " << b;
        }
        EXPECT_EQ(masks[blocks], 0x5a5a5a5a5a5a5a5au) << "a mask written behind the blocks";
        for (std::size_t count = bytes > 70 ? bytes - 70 : 0; count <= bytes; ++count) {
          ASSERT_EQ(search->count(p, count), plainCount(p, count))
              << "start " << start << ", " << count << " bytes";
          // The scan counts alike and tells which of the three bytes it saw;
          // the bits it was given stay.
          const std::string seen(p, count);
          const unsigned expected =
              (seen.find('\r') != std::string::npos ? kFoundCarriageReturn : 0u) |
              (seen.find('\x1A') != std::string::npos ? kFoundCtrlZ : 0u) |
              (seen.find('\0') != std::string::npos ? kFoundZeroByte : 0u);
          unsigned found = 8;
          ASSERT_EQ(search->scan(p, count, found), plainCount(p, count))
              << "start " << start << ", " << count << " bytes";
          ASSERT_EQ(found, expected | 8) << "start " << start << ", " << count << " bytes";
        }
      }
    }
  }
}

TEST(LineFeedSearch, ACountOfManyBlocksSumsEveryRoundOfTheByteCounters) {
  // More than 255 rounds of 32 bytes of nothing but line feeds: a byte
  // counter that were summed too late would wrap.
  // A byte the scan reports, late in such a text, leaves the count of the
  // rounds before it as it is.
  const std::string plain = std::string(255 * 32 * 3 + 45, '\n') + "xy\n";
  struct Late {
    std::size_t at;
    char byte;
    unsigned found;
  };
  const Late lates[] = {{0, '\n', 0},
                        {255 * 32 * 2 + 7, '\r', kFoundCarriageReturn},
                        {255 * 32 * 3 - 1, '\0', kFoundZeroByte},
                        {plain.size() - 2, '\x1A', kFoundCtrlZ}};
  for (const Late& late : lates) {
    std::string text = plain;
    text[late.at] = late.byte;
    for (const LineFeedSearch* search : availableSearches()) {
      SCOPED_TRACE(kindName(search->kind) + std::string(", at ") + std::to_string(late.at));
      EXPECT_EQ(search->count(text.data(), text.size()), plainCount(text.data(), text.size()));
      unsigned found = 0;
      EXPECT_EQ(search->scan(text.data(), text.size(), found),
                plainCount(text.data(), text.size()));
      EXPECT_EQ(found, late.found);
    }
  }
}

TEST(LineFeedSearch, TheChosenSearchIsOneThisProcessorRuns) {
  const LineFeedSearch& chosen = lineFeedSearch();
  EXPECT_NE(lineFeedSearchOf(chosen.kind), nullptr);
  EXPECT_EQ(&lineFeedSearch(), &chosen) << "chosen once";
}

}  // namespace

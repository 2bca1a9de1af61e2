#include "input/line_hash.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/random_seed.hpp"

namespace {

constexpr std::uint64_t kLongestText = 300;

// Upper-case letters made from `seed`: the texts the cases change.
std::string lettersOf(std::uint64_t seed, std::uint64_t length) {
  std::string text(length, ' ');
  for (char& c : text) c = static_cast<char>('A' + nextSplitMix(seed) % 26);
  return text;
}

std::uint64_t hashOf(const HashKeys& keys, const std::string& text) {
  return hashLine(keys, text.data(), text.size());
}

std::vector<HashKeys> someKeys(std::uint64_t count) {
  std::vector<HashKeys> keys;
  for (std::uint64_t k = 1; k <= count; ++k) keys.push_back(hashKeys(0x243f6a8885a308d3 * k));
  return keys;
}

// Any one bit of the text, of every length up to kLongestText, changes
// about half the bits of the hash on average over many keys, and every bit
// of the hash changes about half the time; so does a longer length over
// the same bytes (a text and its prefixes, zero bytes included).
TEST(LineHash, EveryBitOfTheTextAndTheLengthChangesHalfTheHash) {
  const std::vector<HashKeys> keys = someKeys(24);
  const auto keyCount = static_cast<double>(keys.size());
  for (std::uint64_t length = 0; length <= kLongestText; ++length) {
    std::string text = lettersOf(length, length);
    std::vector<std::uint64_t> hashes;
    for (const HashKeys& key : keys) hashes.push_back(hashOf(key, text));
    std::uint64_t flipsOfBit[64] = {};
    std::uint64_t trials = 0;
    for (std::uint64_t bit = 0; bit < 8 * length; ++bit) {
      text[bit / 8] = static_cast<char>(text[bit / 8] ^ (1 << (bit % 8)));
      std::uint64_t flips = 0;
      for (std::size_t k = 0; k < keys.size(); ++k) {
        const std::uint64_t change = hashOf(keys[k], text) ^ hashes[k];
        flips += static_cast<std::uint64_t>(std::popcount(change));
        for (int out = 0; out < 64; ++out) flipsOfBit[out] += (change >> out) & 1;
      }
      trials += keys.size();
      text[bit / 8] = static_cast<char>(text[bit / 8] ^ (1 << (bit % 8)));
      const double mean = static_cast<double>(flips) / keyCount;
      ASSERT_TRUE(mean > 24 && mean < 40)
          << "bit " << bit << " of a text of " << length << " bytes changes " << mean << " bits";
    }
    for (int out = 0; trials > 0 && out < 64; ++out) {
      const double share = static_cast<double>(flipsOfBit[out]) / static_cast<double>(trials);
      ASSERT_TRUE(share > 0.3 && share < 0.7)
          << "bit " << out << " of the hash of " << length << " bytes changes " << share;
    }
    for (const char filler : {'\0', 'A'}) {
      const std::string longer(length + 1, filler);
      std::uint64_t flips = 0;
      for (const HashKeys& key : keys) {
        flips += static_cast<std::uint64_t>(std::popcount(
            hashLine(key, longer.data(), length) ^ hashLine(key, longer.data(), length + 1)));
      }
      const double mean = static_cast<double>(flips) / keyCount;
      ASSERT_TRUE(mean > 24 && mean < 40) << "a length of " << length + 1 << " instead of "
                                          << length << " changes " << mean << " bits";
    }
  }
}

// Many different texts that are much alike: numbered lines, a text with
// one byte changed at every position, every prefix of a text; no two share
// a hash.
TEST(LineHash, TextsMuchAlikeHashApart) {
  std::vector<std::string> texts;
  for (int n = 0; n < 100000; ++n) {
    texts.push_back(std::to_string(n));
    texts.push_back("line " + std::to_string(n));
  }
  for (std::uint64_t length = 1; length <= kLongestText; ++length) {
    const std::string base = lettersOf(length, length);
    for (std::uint64_t at = 0; at < length; ++at) {
      for (const int change : {0x01, 0x80, 0xff}) {
        std::string text = base;
        text[at] = static_cast<char>(text[at] ^ change);
        texts.push_back(text);
      }
    }
  }
  const std::string letters = lettersOf(kLongestText, kLongestText);
  texts.emplace_back();
  for (std::uint64_t length = 1; length <= kLongestText; ++length) {
    texts.push_back(letters.substr(0, length));
    texts.push_back(std::string(length, '\0'));
    texts.push_back(std::string(length, 'a'));
  }
  for (const HashKeys& keys : someKeys(2)) {
    std::vector<std::pair<std::uint64_t, std::size_t>> hashes;
    for (std::size_t t = 0; t < texts.size(); ++t) hashes.emplace_back(hashOf(keys, texts[t]), t);
    std::sort(hashes.begin(), hashes.end());
    for (std::size_t k = 1; k < hashes.size(); ++k) {
      ASSERT_NE(hashes[k - 1].first, hashes[k].first)
          << "texts " << hashes[k - 1].second << " and " << hashes[k].second << " of "
          << texts[hashes[k].second].size() << " bytes share a hash";
    }
  }
}

}  // namespace

// Line hash: a hash of a line's text under keys made from a seed; a run
// takes a random seed, so that no input can be made whose lines share
// hashes.
// Takes a seed, or the keys and a text; gives the keys, or the text's hash.
#ifndef COMPARE_LINE_HASH_HPP
#define COMPARE_LINE_HASH_HPP

#include <cstdint>

// The keys of the line hash, made from a seed.
struct HashKeys {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
  std::uint64_t k2 = 0;
};

HashKeys hashKeys(std::uint64_t seed);

// The hash of a line's text under `keys`, as the classification uses it.
std::uint64_t hashLine(const HashKeys& keys, const char* text, std::uint64_t length);

#endif  // COMPARE_LINE_HASH_HPP

// Line hash: a hash of a line's text under keys made from a seed; a run
// takes a random seed, so that no input can be made whose lines share
// hashes.
// Takes a seed, or the keys and a text; gives the keys, or the text's hash.
#ifndef INPUT_LINE_HASH_HPP
#define INPUT_LINE_HASH_HPP

#include <cstdint>

// The keys of the line hash, made from a seed: three for the short texts
// and the end, and one pair for each of the 16-byte blocks that longer
// texts are taken in side by side.
struct HashKeys {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
  std::uint64_t k2 = 0;
  std::uint64_t lanes[16] = {};
};

// Whether two sets of keys hash every text alike.
bool sameHashKeys(const HashKeys& a, const HashKeys& b);

HashKeys hashKeys(std::uint64_t seed);

// The hash of a line's text under `keys`, as the classification uses it.
std::uint64_t hashLine(const HashKeys& keys, const char* text, std::uint64_t length);

// A hash kept to its low `bits` bits (below 64), spread over all bits again
// (odd factor: equal stays equal, different stays different), so that
// different texts share hashes; for the checks of the forms that pair by
// the hash alone.
inline std::uint64_t narrowHash(std::uint64_t hash, unsigned bits) {
  if (bits >= 64) return hash;
  return (hash & ((std::uint64_t{1} << bits) - 1)) * 0x9e3779b97f4a7c15;
}

#endif  // INPUT_LINE_HASH_HPP

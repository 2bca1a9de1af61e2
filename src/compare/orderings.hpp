// Line orderings: the alphabetic order of line records, three-way (-1, 0,
// +1), by which the results sort.
#ifndef COMPARE_ORDERINGS_HPP
#define COMPARE_ORDERINGS_HPP

#include <cstdint>
#include <cstring>

#include "input/line_table.hpp"

// The texts as zero-terminated strings by unsigned byte value, then the
// lengths, then the numbers; empty records first.
int compareAlphabetic(const LineRecord& a, const LineRecord& b);

// Two texts of `aLength` and `bLength` bytes, each taken as ending at its
// first zero byte (or at its length), by unsigned byte value as strcmp
// compares strings; -1, 0 or +1. Reads no byte past either length.
inline int compareAsStrings(const char* a, std::uint64_t aLength, const char* b,
                            std::uint64_t bLength) {
  const std::uint64_t common = aLength < bLength ? aLength : bLength;
  std::uint64_t k = 0;
  for (; k + 8 <= common; k += 8) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a + k, 8);
    std::memcpy(&y, b + k, 8);
    // Flags the zero bytes of x; a false flag lies only above a true one.
    const std::uint64_t zeros = (x - 0x0101010101010101u) & ~x & 0x8080808080808080u;
    if (x == y && zeros == 0) continue;
    break;
  }
  for (; k < common; ++k) {
    const auto byteA = static_cast<unsigned char>(a[k]);
    const auto byteB = static_cast<unsigned char>(b[k]);
    if (byteA != byteB) return byteA < byteB ? -1 : 1;
    if (byteA == 0) return 0;
  }
  // One text ends here; the other ends too, or goes on with its byte k.
  const auto byteA = k < aLength ? static_cast<unsigned char>(a[k]) : 0u;
  const auto byteB = k < bLength ? static_cast<unsigned char>(b[k]) : 0u;
  return (byteA > byteB) - (byteA < byteB);
}

// compareAlphabetic for the inner loops of the alphabetic sort, which take
// it in line (a call there costs the sort a twentieth more work);
// compareAlphabetic is this one, out of line.
// The same order for records whose numbers are given beside them (64-bit
// numbers of records read back from a spill file).
inline int compareAlphabeticNumbered(const LineRecord& a, std::uint64_t aNumber,
                                     const LineRecord& b, std::uint64_t bNumber) {
  if (a.length == 0 || b.length == 0) {
    if (a.length == 0 && b.length == 0) return (aNumber > bNumber) - (aNumber < bNumber);
    return a.length == 0 ? -1 : 1;
  }
  const int r = compareAsStrings(a.text(), a.length, b.text(), b.length);
  if (a.length < b.length) return r > 0 ? 1 : -1;
  if (a.length > b.length) return r < 0 ? -1 : 1;
  return r != 0 ? r : (aNumber > bNumber) - (aNumber < bNumber);
}

inline int compareAlphabeticInLine(const LineRecord& a, const LineRecord& b) {
  return compareAlphabeticNumbered(a, a.number, b, b.number);
}

#endif  // COMPARE_ORDERINGS_HPP

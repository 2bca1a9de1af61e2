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
  // Zero-terminated strings by unsigned byte value (strcmp compares as
  // unsigned char).
  const int collated = std::strcmp(a.text(), b.text());
  const int r = (collated > 0) - (collated < 0);
  if (a.length < b.length) return r > 0 ? 1 : -1;
  if (a.length > b.length) return r < 0 ? -1 : 1;
  return r != 0 ? r : (aNumber > bNumber) - (aNumber < bNumber);
}

inline int compareAlphabeticInLine(const LineRecord& a, const LineRecord& b) {
  return compareAlphabeticNumbered(a, a.number, b, b.number);
}

#endif  // COMPARE_ORDERINGS_HPP

// Line orderings: the alphabetic order of line records, three-way (-1, 0,
// +1), by which the results sort.
#ifndef COMPARE_ORDERINGS_HPP
#define COMPARE_ORDERINGS_HPP

#include <cstring>

#include "input/line_table.hpp"

// The texts as zero-terminated strings by unsigned byte value, then the
// lengths, then the numbers; empty records first.
int compareAlphabetic(const LineRecord& a, const LineRecord& b);

// compareAlphabetic for the inner loops of the alphabetic sort, which take
// it in line (a call there costs the sort a twentieth more work);
// compareAlphabetic is this one, out of line.
inline int compareAlphabeticInLine(const LineRecord& a, const LineRecord& b) {
  if (a.length == 0 || b.length == 0) {
    if (a.length == 0 && b.length == 0) return (a.number > b.number) - (a.number < b.number);
    return a.length == 0 ? -1 : 1;
  }
  // Zero-terminated strings by unsigned byte value (strcmp compares as
  // unsigned char).
  const int collated = std::strcmp(a.text(), b.text());
  const int r = (collated > 0) - (collated < 0);
  if (a.length < b.length) return r > 0 ? 1 : -1;
  if (a.length > b.length) return r < 0 ? -1 : 1;
  return r != 0 ? r : (a.number > b.number) - (a.number < b.number);
}

#endif  // COMPARE_ORDERINGS_HPP

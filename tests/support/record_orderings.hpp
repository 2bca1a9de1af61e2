// Orderings of line records that only the merge model of the classification
// sorts by (three-way: -1, 0, +1); the program itself pairs by hash.
#ifndef TESTS_SUPPORT_RECORD_ORDERINGS_HPP
#define TESTS_SUPPORT_RECORD_ORDERINGS_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "input/line_table.hpp"

// By number, as unsigned integers.
inline int compareByNumber(const LineRecord& a, const LineRecord& b) {
  return (a.number > b.number) - (a.number < b.number);
}

// Byte strings in lexicographic order (a prefix first, empty records first),
// without numbers: 0 exactly when the two records are the same line.
inline int compareContent(const LineRecord& a, const LineRecord& b) {
  if (a.length == 0 || b.length == 0) return (a.length != 0) - (b.length != 0);
  const std::uint64_t shorter = a.length < b.length ? a.length : b.length;
  const int bytes = std::memcmp(a.text(), b.text(), static_cast<std::size_t>(shorter));
  if (bytes != 0) return (bytes > 0) - (bytes < 0);
  return (a.length > b.length) - (a.length < b.length);
}

// The same, then by number.
inline int compareForTable(const LineRecord& a, const LineRecord& b) {
  const int content = compareContent(a, b);
  return content != 0 ? content : compareByNumber(a, b);
}

#endif  // TESTS_SUPPORT_RECORD_ORDERINGS_HPP

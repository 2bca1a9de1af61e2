/*
 * Orders records by their bytes first and by number only on a tie, so equal texts still get a
 * fixed order.
 */
#include "compare/orderings.hpp"

#include <cstring>

namespace {

int sign(int value) { return (value > 0) - (value < 0); }

int byNumber(const LineRecord& a, const LineRecord& b) {
  // Subtracting the numbers themselves could wrap, as they are unsigned; 1 against 3 gives 0 - 1 =
  // -1.
  return (a.number > b.number) - (a.number < b.number);
}

// The first k bytes as unsigned values.
int compareBytes(const LineRecord& a, const LineRecord& b, std::uint64_t k) {
  return k == 0 ? 0 : sign(std::memcmp(a.text(), b.text(), static_cast<std::size_t>(k)));
}

}  // namespace

int compareByNumber(const LineRecord& a, const LineRecord& b) { return byNumber(a, b); }

int compareForTable(const LineRecord& a, const LineRecord& b) {
  const int content = compareContent(a, b);
  return content != 0 ? content : byNumber(a, b);
}

int compareContent(const LineRecord& a, const LineRecord& b) {
  // Lengths alone decide here, without reading a text: 0 against 5 gives -1, two empty records 0.
  if (a.length == 0 || b.length == 0) {
    return (a.length != 0) - (b.length != 0);
  }
  if (a.length < b.length) {
    // Only the shared length is read; "ab" against "abc" ties on 2 bytes, so the shorter goes
    // first.
    const int r = compareBytes(a, b, a.length);
    return r != 0 ? r : -1;
  }
  if (a.length > b.length) {
    const int r = compareBytes(a, b, b.length);
    return r != 0 ? r : 1;
  }
  return compareBytes(a, b, a.length);
}

int compareAlphabetic(const LineRecord& a, const LineRecord& b) {
  return compareAlphabeticInLine(a, b);
}

/*
 * Forwards to the in-line comparison, so that both forms order records alike.
 */
#include "compare/orderings.hpp"

int compareAlphabetic(const LineRecord& a, const LineRecord& b) {
  return compareAlphabeticInLine(a, b);
}

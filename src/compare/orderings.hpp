// Line orderings: three-way comparisons of line records (-1, 0, +1).
#ifndef COMPARE_ORDERINGS_HPP
#define COMPARE_ORDERINGS_HPP

#include "input/line_table.hpp"
#include "platform/workers.hpp"

// By number, as unsigned integers.
int compareByNumber(const LineRecord& a, const LineRecord& b);

// Byte strings in lexicographic order (a prefix first, empty records first),
// then by number.
int compareForTable(const LineRecord& a, const LineRecord& b);

// The same without numbers: 0 exactly when the two records are the same line.
int compareContent(const LineRecord& a, const LineRecord& b);

// The texts as zero-terminated strings by unsigned byte value, then the
// lengths, then the numbers; empty records first.
int compareAlphabetic(const LineRecord& a, const LineRecord& b);

// Below this many records a sort on several threads does not pay.
inline constexpr std::uint64_t kParallelSortFrom = 100000;

// Sorts record pointers in place by compareAlphabetic; records that compare
// equal keep their order. From `parallelFrom` records on, the sort runs on up
// to `workers` threads; the order is the same whatever the number.
void sortAlphabetic(LineRecord** records, std::uint64_t count, Workers workers = 1,
                    std::uint64_t parallelFrom = kParallelSortFrom);

#endif  // COMPARE_ORDERINGS_HPP

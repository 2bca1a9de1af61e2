// The alphabetic sort of record lists: a most-significant-byte radix sort on
// the texts, on one thread or cut over several workers.
#ifndef COMPARE_ALPHABETIC_SORT_HPP
#define COMPARE_ALPHABETIC_SORT_HPP

#include <cstdint>

#include "input/line_table.hpp"
#include "platform/workers.hpp"

// Below this many records a sort on several threads does not pay.
inline constexpr std::uint64_t kParallelSortFrom = 100000;

// Sorts record pointers in place by compareAlphabetic; records that compare
// equal keep their order. From `parallelFrom` records on, the sort runs on up
// to `workers` threads; the order is the same whatever the number.
void sortAlphabetic(LineRecord** records, std::uint64_t count, Workers workers = 1,
                    std::uint64_t parallelFrom = kParallelSortFrom);

#endif  // COMPARE_ALPHABETIC_SORT_HPP

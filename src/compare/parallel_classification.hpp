// The classification on several workers: the records of both files are
// split by their hash into parts that share no hash, each part paired on
// its own by the whole hash; the texts of every pair are then compared by
// ranges of the files, and the marks and the lists made by ranges.
// Takes the two line tables, the workers and the hash keys; gives the class
// lists.
#ifndef COMPARE_PARALLEL_CLASSIFICATION_HPP
#define COMPARE_PARALLEL_CLASSIFICATION_HPP

#include "compare/class_lists.hpp"
#include "compare/line_hash.hpp"
#include "input/line_table.hpp"
#include "platform/workers.hpp"

// How far the parallel form got: it gave up for want of memory for its
// bookkeeping, or found two different texts with one hash (the marks are
// then spoilt and no list is made), or set the marks.
enum class PartsEnd { gaveUp, collision, done };

// The lists and marks as classify makes them, with `end` done. Otherwise
// (`end` gaveUp, or std::bad_alloc thrown before the marks are set, or `end`
// collision) the work is left to a one-thread form, which sets every mark
// anew. `hashBits` below 64 keeps only that many bits of the hash, so that
// different texts share hashes. The entries take the pages of `spare`'s
// blocks, which are then empty; the caller releases what is left. Requires
// fewer than 2^32 records a table.
ClassifyOutcome classifyInParts(const LineTable& reference, const LineTable& newTable,
                                ClassLists& lists, Workers workers, const HashKeys& keys,
                                PartsEnd& end, unsigned hashBits = 64,
                                SpareMemory* spare = nullptr);

#endif  // COMPARE_PARALLEL_CLASSIFICATION_HPP

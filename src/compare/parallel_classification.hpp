// The classification on several workers: the records of both files are
// split by their hash into parts that share no text, each part paired on
// its own with a table of its own; the marks and the lists are then made by
// ranges of the files.
// Takes the two line tables, the workers and the hash keys; gives the class
// lists.
#ifndef COMPARE_PARALLEL_CLASSIFICATION_HPP
#define COMPARE_PARALLEL_CLASSIFICATION_HPP

#include "compare/classification.hpp"
#include "compare/line_hash.hpp"
#include "input/line_table.hpp"
#include "platform/workers.hpp"

// The lists and marks as classify makes them. Sets `done` once the marks
// are set; without memory for its bookkeeping before that it returns with
// `done` false or throws std::bad_alloc, and leaves the work to the
// one-thread form. Requires fewer than 2^32 records a table.
ClassifyOutcome classifyInParts(const LineTable& reference, const LineTable& newTable,
                                ClassLists& lists, Workers workers, const HashKeys& keys,
                                bool& done);

#endif  // COMPARE_PARALLEL_CLASSIFICATION_HPP

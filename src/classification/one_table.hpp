// The classification in one table of the reference file's distinct texts,
// which compares texts: the form for a small reference file, and the one
// that classifies the records anew wherever another form gave up (two texts
// with one hash, or no memory for its bookkeeping).
// Takes the two line tables and the hash keys; gives the class lists.
#ifndef CLASSIFICATION_ONE_TABLE_HPP
#define CLASSIFICATION_ONE_TABLE_HPP

#include "classification/class_lists.hpp"
#include "input/line_hash.hpp"
#include "input/line_table.hpp"

// The lists and marks as classify makes them, on one thread; every mark is
// set anew.
ClassifyOutcome classifyInOneTable(const LineTable& reference, const LineTable& newTable,
                                   ClassLists& lists, const HashKeys& keys);

#endif  // CLASSIFICATION_ONE_TABLE_HPP

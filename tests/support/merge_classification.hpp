// A second way to classify, kept as the model against which the hash
// classification is checked: both tables sorted by content and merged.
#ifndef TESTS_SUPPORT_MERGE_CLASSIFICATION_HPP
#define TESTS_SUPPORT_MERGE_CLASSIFICATION_HPP

#include "classification/classification.hpp"
#include "input/line_table.hpp"

// The lists and marks classify gives, by sorting both tables by content and
// merging them. Sorts the tables' pointer arrays, which it requires. The
// lists are released with releaseClassLists.
ClassifyOutcome classifyByMerge(LineTable& reference, LineTable& newTable, ClassLists& lists);

#endif  // TESTS_SUPPORT_MERGE_CLASSIFICATION_HPP

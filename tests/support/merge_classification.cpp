/*
 * Sorts both tables by content, then number, and walks them side by side, so that each record
 * lands in one list or is the new-file half of a matched pair. The lists fill in content order and
 * are put into number order at the end.
 */
#include "support/merge_classification.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/memory.hpp"
#include "support/record_orderings.hpp"

namespace {

bool allocateList(ClassList& list, std::uint64_t entries) {
  // No list can outgrow this, as a record enters at most one: 0 entries give 256 slots, 300 give
  // 301.
  list.capacity = std::max<std::uint64_t>(256, entries + 1);
  list.entries = static_cast<LineRecord**>(allocateBulk(list.capacity * sizeof(LineRecord*)));
  list.count = 0;
  return list.entries != nullptr;
}

// The default argument is evaluated at each call, so it picks up the errno the failed allocation
// left.
ClassifyOutcome failed(int error = errno) {
  ClassifyOutcome outcome;
  outcome.ok = false;
  outcome.error = error;
  return outcome;
}

}  // namespace

ClassifyOutcome classifyByMerge(LineTable& reference, LineTable& newTable, ClassLists& lists) {
  if (!allocateList(lists.newList, newTable.count)) return failed();
  if (!allocateList(lists.deletedList, reference.count)) return failed();
  if (!allocateList(lists.sameList, reference.count)) return failed();
  auto tableOrder = [](const LineRecord* a, const LineRecord* b) {
    return compareForTable(*a, *b) < 0;
  };
  std::sort(reference.records, reference.records + reference.count, tableOrder);
  std::sort(newTable.records, newTable.records + newTable.count, tableOrder);
  std::uint64_t i = 0;
  std::uint64_t j = 0;
  while (i < reference.count && j < newTable.count) {
    // Equal lines pair one to one, lowest numbers first: with "x" at 1 and 4 in the reference and
    // at 2 in the new file, 1 becomes same and 4 deleted.
    const int r = compareContent(*reference.records[i], *newTable.records[j]);
    if (r > 0) {
      newTable.records[j]->mark = '+';
      lists.newList.entries[lists.newList.count++] = newTable.records[j++];
    } else if (r == 0) {
      reference.records[i]->mark = ' ';
      lists.sameList.entries[lists.sameList.count++] = reference.records[i++];
      // The new file's half of the pair is passed over, unmarked and unlisted.
      ++j;
    } else {
      reference.records[i]->mark = '-';
      lists.deletedList.entries[lists.deletedList.count++] = reference.records[i++];
    }
  }
  // At most one of the two remaining loops has work, since the merge stops when a table runs out.
  for (; j < newTable.count; ++j) {
    newTable.records[j]->mark = '+';
    lists.newList.entries[lists.newList.count++] = newTable.records[j];
  }
  for (; i < reference.count; ++i) {
    reference.records[i]->mark = '-';
    lists.deletedList.entries[lists.deletedList.count++] = reference.records[i];
  }
  auto numberOrder = [](const LineRecord* a, const LineRecord* b) {
    return compareByNumber(*a, *b) < 0;
  };
  std::sort(lists.newList.entries, lists.newList.entries + lists.newList.count, numberOrder);
  std::sort(lists.deletedList.entries, lists.deletedList.entries + lists.deletedList.count,
            numberOrder);
  std::sort(lists.sameList.entries, lists.sameList.entries + lists.sameList.count, numberOrder);
  return ClassifyOutcome{};
}

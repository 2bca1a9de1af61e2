// The work list: the one working array of record pointers that a result
// family fills (and sorts) for itself.
#ifndef OUTPUT_WORK_LIST_HPP
#define OUTPUT_WORK_LIST_HPP

#include <cstdint>

#include "compare/classification.hpp"
#include "platform/workers.hpp"

struct WorkList {
  LineRecord** entries = nullptr;
  std::uint64_t count = 0;
  std::uint64_t capacity = 0;  // pointer slots allocated
};

// Each returns false (errno set) when the list could not be sized; an empty
// fill allocates nothing.
bool copyClassList(WorkList& work, const ClassList& list);
bool buildTotalList(WorkList& work, const ClassLists& lists);
bool buildBothList(WorkList& work, const ClassLists& lists);
// The reference file (deleted and same lines) or the new file (new and same
// lines), sorted alphabetically.
bool buildListingList(WorkList& work, const ClassLists& lists, bool newFile, Workers workers = 1);
// The same lines as buildListingList, not yet sorted.
bool fillListingList(WorkList& work, const ClassLists& lists, bool newFile);

void sortWorkListAlphabetic(WorkList& work, Workers workers = 1);

#endif  // OUTPUT_WORK_LIST_HPP

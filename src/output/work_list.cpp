#include "output/work_list.hpp"

#include <cstring>

#include "compare/alphabetic_sort.hpp"
#include "platform/memory.hpp"
#include "platform/workers.hpp"

namespace {

// Makes room for `entries` pointers; an empty list allocates nothing.
bool sizeWorkList(WorkList& work, std::uint64_t entries) {
  work.count = 0;
  if (entries == 0 || entries <= work.capacity) return true;
  auto* grown = static_cast<LineRecord**>(growBulk(
      work.entries, work.capacity * sizeof(LineRecord*), entries * sizeof(LineRecord*)));
  if (grown == nullptr) return false;
  work.entries = grown;
  work.capacity = entries;
  return true;
}

void appendList(WorkList& work, const ClassList& list) {
  if (list.count == 0) return;
  std::memcpy(work.entries + work.count, list.entries,
              static_cast<std::size_t>(list.count) * sizeof(LineRecord*));
  work.count += list.count;
}

}  // namespace

bool copyClassList(WorkList& work, const ClassList& list) {
  if (!sizeWorkList(work, list.count)) return false;
  appendList(work, list);
  return true;
}

bool buildTotalList(WorkList& work, const ClassLists& lists) {
  if (!sizeWorkList(work, lists.newList.count + lists.deletedList.count + lists.sameList.count)) {
    return false;
  }
  appendList(work, lists.newList);
  appendList(work, lists.deletedList);
  appendList(work, lists.sameList);
  return true;
}

bool buildBothList(WorkList& work, const ClassLists& lists) {
  if (!sizeWorkList(work, lists.newList.count + lists.deletedList.count)) return false;
  appendList(work, lists.newList);
  appendList(work, lists.deletedList);
  return true;
}

bool buildListingList(WorkList& work, const ClassLists& lists, bool newFile, Workers workers) {
  if (!fillListingList(work, lists, newFile)) return false;
  sortWorkListAlphabetic(work, workers);
  return true;
}

bool fillListingList(WorkList& work, const ClassLists& lists, bool newFile) {
  const ClassList& own = newFile ? lists.newList : lists.deletedList;
  if (!sizeWorkList(work, own.count + lists.sameList.count)) return false;
  appendList(work, own);
  appendList(work, lists.sameList);
  return true;
}

void sortWorkListAlphabetic(WorkList& work, Workers workers) {
  sortAlphabetic(work.entries, work.count, workers);
}

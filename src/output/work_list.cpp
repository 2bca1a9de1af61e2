/*
 * Gathers record pointers from several class lists into one reusable array and sorts them there.
 * The records stay where they are; only pointers are copied.
 */
#include "output/work_list.hpp"

#include <cstring>

#include "compare/alphabetic_sort.hpp"
#include "platform/memory.hpp"
#include "platform/workers.hpp"

namespace {

// Makes room for `entries` pointers; an empty list allocates nothing.
bool sizeWorkList(WorkList& work, std::uint64_t entries) {
  work.count = 0;
  // The array never shrinks: with capacity 100, a fill of 80 reuses it.
  if (entries == 0 || entries <= work.capacity) return true;
  auto* grown = static_cast<LineRecord**>(
      growBulk(work.entries, work.capacity * sizeof(LineRecord*), entries * sizeof(LineRecord*)));
  if (grown == nullptr) return false;
  // Set only after success, so a failed growth leaves entries and capacity unchanged and the list
  // empty.
  work.entries = grown;
  work.capacity = entries;
  return true;
}

void appendList(WorkList& work, const ClassList& list) {
  // Keeps memcpy away from pointers that may be null when there is nothing to copy.
  if (list.count == 0) return;
  std::memcpy(work.entries + work.count, list.entries,
              static_cast<std::size_t>(list.count) * sizeof(LineRecord*));
  work.count += list.count;
}

}  // namespace

bool fillWorkList(WorkList& work, std::span<const ClassList* const> lists) {
  std::uint64_t entries = 0;
  // Summing first sizes the array once, so appendList needs no bound check.
  for (const ClassList* list : lists) entries += list->count;
  if (!sizeWorkList(work, entries)) return false;
  for (const ClassList* list : lists) appendList(work, *list);
  return true;
}

void sortWorkListAlphabetic(WorkList& work, Workers workers) {
  sortAlphabetic(work.entries, work.count, workers);
}

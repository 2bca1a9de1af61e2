// The work list: the one working array of record pointers that a result
// family fills (and sorts) for itself.
#ifndef OUTPUT_WORK_LIST_HPP
#define OUTPUT_WORK_LIST_HPP

#include <cstdint>
#include <span>

#include "classification/classification.hpp"
#include "platform/workers.hpp"

struct WorkList {
  LineRecord** entries = nullptr;
  std::uint64_t count = 0;
  std::uint64_t capacity = 0;  // pointer slots allocated
};

// Fills the list anew with the entries of the given class lists, one list
// after another, each in its order. False (errno set) when the list could
// not be sized; an empty fill allocates nothing.
bool fillWorkList(WorkList& work, std::span<const ClassList* const> lists);

void sortWorkListAlphabetic(WorkList& work, Workers workers = 1);

#endif  // OUTPUT_WORK_LIST_HPP
